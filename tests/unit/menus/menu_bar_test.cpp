/*
 * Builds the whole application over a test backend with the real menu builder and checks the
 * resulting bar. It covers the order and ids of the seven top menus, each menu's entries as one
 * line apiece, the About data, the mnemonics the backend shows, the updater's item being the bar's
 * own, and unique item ids. The fixture builds once per test and pumps the backend so the bar
 * reaches it. Tests read the menus copied at set-up, or ask the app again when they must see a
 * later change.
 */
#include "menus/menu_bar.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/builder.h"
#include "host/core.h"
#include "host/testing/test_backend.h"
#include "update/updates.h"

namespace {

// Gives the label that line() prints in parentheses for each role; the switch has no default, so
// the trailing return covers any value outside the listed roles.
const char* role_name(host::Role role) {
    switch (role) {
        case host::Role::About:
            return "About";
        case host::Role::Hide:
            return "Hide";
        case host::Role::Quit:
            return "Quit";
        case host::Role::Undo:
            return "Undo";
        case host::Role::Redo:
            return "Redo";
        case host::Role::Cut:
            return "Cut";
        case host::Role::Copy:
            return "Copy";
        case host::Role::Paste:
            return "Paste";
        case host::Role::SelectAll:
            return "Select All";
        case host::Role::Fullscreen:
            return "Toggle Full Screen";
        case host::Role::Minimize:
            return "Minimize";
        case host::Role::Maximize:
            return "Zoom";
        case host::Role::CloseWindow:
            return "Close Window";
    }
    return "?";
}

// "(Role)" for a standard item, "Label id accelerator (more…) [disabled]"
// for an item, "---" for a separator, ">Title id" for a submenu.
std::string line(const host::MenuEntry& entry) {
    // The entry is a variant, so each kind is tried in turn; whatever matches none of the tested
    // kinds falls through to a fixed text.
    if (auto* s = std::get_if<host::StandardItem>(&entry))
        return std::string("(") + role_name(s->role()) + ")";
    if (std::holds_alternative<host::Separator>(entry)) return "---";
    if (auto* item = std::get_if<host::MenuItem>(&entry)) {
        std::string out = item->text() + " " + item->id();
        if (auto a = item->accelerator()) out += " " + *a;
        const auto& more = item->more_accelerators();
        // Extra accelerators form one parenthesised group. For F5 alone the loop writes " (F5" and
        // the next line closes it, giving "Reload reload CmdOrCtrl+R (F5)".
        for (std::size_t i = 0; i < more.size(); ++i) out += (i ? " " : " (") + more[i];
        if (!more.empty()) out += ")";
        if (!item->enabled()) out += " disabled";
        return out;
    }
    if (auto* sub = std::get_if<host::Submenu>(&entry)) return ">" + sub->text() + " " + sub->id();
    return "check item";
}

// Lists only the menu's direct entries; a nested submenu shows as its single ">" line.
std::vector<std::string> lines(const host::Submenu& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu.items()) out.push_back(line(e));
    return out;
}

class MenuBar : public ::testing::Test {
protected:
    // The backend goes to the builder by unique_ptr, so a raw pointer is taken first to reach it
    // afterwards. The shared updates object is managed by the app, so tests can inspect the item
    // the build hands it.
    void SetUp() override {
        auto owned = std::make_unique<host::testing::TestBackend>();
        backend = owned.get();
        host::AppBuilder builder;
        builder.manage<update::Updates>(updates);
        builder.menu(menus::build_menu);
        host::AppConfig config;
        config.product_name = "talvenix";
        config.version = "1.6.1";
        auto built = builder.build(std::move(config), std::move(owned));
        // A fatal failure here stops the set-up, gtest skips the test body, and app stays empty,
        // so TearDown does nothing.
        ASSERT_TRUE(built) << built.error().text;
        app = *built;
        // Runs the backend's queued work before the menus and the backend's bar are read.
        backend->pump();
        // A copy taken once; a test that must see later changes asks app->menu() again.
        menus = app->menu()->menus();
    }
    void TearDown() override {
        // Shuts the core down only when the build succeeded.
        if (app) host::CoreAccess::of(*app)->shutdown();
    }

    host::testing::TestBackend* backend = nullptr;
    // Created without facts; the fixture is rebuilt for each test, so every test gets a fresh one.
    std::shared_ptr<update::Updates> updates = update::Updates::with_facts({});
    std::optional<host::App> app;
    std::vector<host::Submenu> menus;
};

// An enabled menu adds nothing to its title, so any disabled top menu would show " disabled" and
// fail the comparison.
TEST_F(MenuBar, SevenMenusInOrder) {
    std::vector<std::string> titles;
    for (const auto& m : menus) titles.push_back(m.text() + (m.enabled() ? "" : " disabled"));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"talvenix", "Edit", "View", "Go", "Sessions", "Window", "Help"}));
    EXPECT_EQ(menus[3].id(), "go-menu");
    EXPECT_EQ(menus[4].id(), "sessions-menu");
    // The backend renders the very bar the application keeps.
    ASSERT_TRUE(backend->menu_bar);
    EXPECT_EQ(backend->menu_bar->menus().size(), 7u);
}

TEST_F(MenuBar, EveryMenuHoldsItsItemsInOrder) {
    const std::vector<std::vector<std::string>> expected = {
        {"(About)", "Check for Updates… check-updates", "---", "Settings… settings CmdOrCtrl+,", "---",
         "(Hide)", "---", "(Quit)"},
        {"(Undo)", "(Redo)", "---", "(Cut)", "(Copy)", "(Paste)", "(Select All)"},
        {"Reload reload CmdOrCtrl+R (F5)", "---",
         "Zoom In zoom-in CmdOrCtrl+= (CmdOrCtrl+Plus CmdOrCtrl+NumAdd)",
         "Zoom Out zoom-out CmdOrCtrl+- (CmdOrCtrl+NumSub)",
         "Actual Size zoom-reset CmdOrCtrl+0 (CmdOrCtrl+Num0)", "---", "(Toggle Full Screen)"},
        {"Back nav-back CmdOrCtrl+[ (Alt+Left BrowserBack) disabled",
         "Forward nav-forward CmdOrCtrl+] (Alt+Right BrowserForward) disabled", "---",
         "View All Sessions go-view-all-sessions"},
        {"View All Sessions sessions-view-all CmdOrCtrl+Shift+S", "---"},
        {"(Minimize)", "(Zoom)", "---", "(Close Window)"},
        {"User Guide user-guide", "Send Feedback… send-feedback"},
    };
    // The size is asserted first so the loop never indexes past expected; each mismatch is
    // reported with the menu's title.
    ASSERT_EQ(menus.size(), expected.size());
    for (std::size_t i = 0; i < menus.size(); ++i) EXPECT_EQ(lines(menus[i]), expected[i]) << menus[i].text();
}

TEST_F(MenuBar, AboutShowsOnlyNameAndVersion) {
    // std::get throws if the first entry is not a standard item, which fails the test.
    const auto about = std::get<host::StandardItem>(menus[0].items()[0]);
    ASSERT_TRUE(about.about());
    EXPECT_EQ(about.about()->name, "talvenix");
    EXPECT_EQ(about.about()->version, "1.6.1");
}

TEST_F(MenuBar, AppMenuLabelsNameTheApplication) {
    std::vector<std::string> labels;
    for (const auto& entry : menus[0].items())
        if (auto* s = std::get_if<host::StandardItem>(&entry)) labels.push_back(s->text());
    EXPECT_EQ(labels, (std::vector<std::string>{"About talvenix", "Hide talvenix", "Quit talvenix"}));
}

TEST_F(MenuBar, EveryMenuIsShownWithItsOwnMnemonic) {
    std::vector<std::string> shown;
    // Each widget text carries "&" before the title, the toolkit's mnemonic marker, so every menu
    // gets its first letter as its key.
    for (const auto* menu : backend->menu_widgets.bar()) shown.push_back(menu->look.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"&talvenix", "&Edit", "&View", "&Go", "&Sessions", "&Window",
                                               "&Help"}));
}

TEST_F(MenuBar, TheUpdaterHoldsTheCheckForUpdatesItem) {
    ASSERT_NE(updates->menu_item(), nullptr);
    const auto item = std::get<host::MenuItem>(menus[0].items()[1]);
    // same_as tests identity, so the text change made through the updater must show in a fresh
    // read of the bar.
    EXPECT_TRUE(updates->menu_item()->same_as(item));
    // Its changes are the menu bar's.
    updates->menu_item()->set_text("Downloading Update…");
    EXPECT_EQ(std::get<host::MenuItem>(app->menu()->menus()[0].items()[1]).text(), "Downloading Update…");
}

TEST_F(MenuBar, MenuIdsAreUnique) {
    std::vector<std::string> ids;
    // The lambda takes itself as a parameter so it can recurse into nested submenus; only plain
    // items add ids.
    auto collect = [&](auto&& self, const host::Submenu& m) -> void {
        for (const auto& e : m.items()) {
            if (auto* item = std::get_if<host::MenuItem>(&e)) ids.push_back(item->id());
            if (auto* sub = std::get_if<host::Submenu>(&e)) self(self, *sub);
        }
    };
    for (const auto& m : menus) collect(collect, m);
    // Sorting puts any duplicate next to its twin, so adjacent_find returning end means there is
    // none.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace
