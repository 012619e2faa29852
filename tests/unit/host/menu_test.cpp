/*
 * Checks the menu model, accelerator parsing, mnemonic titles for the bar, and the sync that
 * mirrors a bar onto widgets. Accelerator texts run through a parameterized suite whose test names
 * are built from the texts themselves. Menu entries act as shared handles: a change through any
 * copy reaches the observer of each bar that shows the entry, once, and only after the value is
 * stored. MenuSync turns the model into fake widget work counted by kind, so tests can check that
 * an unchanged model costs nothing and that a change touches only its own widget.
 */
#include "host/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <thread>
#include <utility>

#include "host/accelerator.h"
#include "host/menu_sync.h"
#include "host/testing/menu_widgets.h"

namespace host {
namespace {

// Expected flags in order: CmdOrCtrl (also Ctrl), Shift, Alt (also Option), Super, then the key in
// its normal spelling.
struct AcceleratorCase {
    const char* text;
    bool ok;
    Accelerator expected;
};

// Lets gtest print a failing case as its text rather than as raw struct bytes.
void PrintTo(const AcceleratorCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// "CmdOrCtrl+Shift+Z" -> CmdOrCtrl_plus_Shift_plus_Z; the empty text -> empty.
std::string case_name(const ::testing::TestParamInfo<AcceleratorCase>& info) {
    // Punctuation that gtest names cannot hold, spelled as words.
    static const std::pair<char, const char*> words[] = {
        {'+', "_plus_"}, {',', "comma"}, {'[', "lbracket"}, {']', "rbracket"},
        {'=', "equals"}, {'-', "minus"}, {' ', "space"}};
    std::string out;
    for (char c : std::string_view(info.param.text)) {
        // For example "CmdOrCtrl+," becomes CmdOrCtrl_plus_comma; any other character that is not
        // a letter or digit becomes '_'.
        const auto* word = std::ranges::find(words, c, &std::pair<char, const char*>::first);
        if (word != std::end(words)) {
            out += word->second;
        } else {
            // The cast keeps isalnum defined for bytes above 127.
            out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
    }
    // The empty text, which is refused, is named empty_refused.
    if (out.empty()) out = "empty";
    // "CmdOrCtrl++" and "CmdOrCtrl+" differ in their plus signs only; a case
    // that reads and one that does not get different ends.
    return out + (info.param.ok ? "" : "_refused");
}

class AcceleratorParsing : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(AcceleratorParsing, ReadsModifiersAndKey) {
    const auto& c = GetParam();
    // Refused texts must be named in the error, so a user can see which shortcut was wrong.
    auto parsed = parse_accelerator(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(*parsed, c.expected) << c.text;
    } else {
        EXPECT_NE(parsed.error().text.find(c.text), std::string::npos) << parsed.error().text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Menu, AcceleratorParsing,
    ::testing::Values(AcceleratorCase{"CmdOrCtrl+,", true, {true, false, false, false, ","}},
                      AcceleratorCase{"CmdOrCtrl+[", true, {true, false, false, false, "["}},
                      AcceleratorCase{"CmdOrCtrl+]", true, {true, false, false, false, "]"}},
                      AcceleratorCase{"CmdOrCtrl+=", true, {true, false, false, false, "="}},
                      AcceleratorCase{"CmdOrCtrl+-", true, {true, false, false, false, "-"}},
                      AcceleratorCase{"CmdOrCtrl+0", true, {true, false, false, false, "0"}},
                      AcceleratorCase{"CmdOrCtrl+Shift+Z", true, {true, true, false, false, "Z"}},
                      AcceleratorCase{"cmdorctrl+shift+z", true, {true, true, false, false, "Z"}},
                      AcceleratorCase{"Alt+F4", true, {false, false, true, false, "F4"}},
                      AcceleratorCase{"Super+Option+h", true, {false, false, true, true, "H"}},
                      AcceleratorCase{"F11", true, {false, false, false, false, "F11"}},
                      AcceleratorCase{"CmdOrCtrl++", true, {true, false, false, false, "+"}},
                      AcceleratorCase{"Ctrl+PageDown", true, {true, false, false, false, "PageDown"}},
                      AcceleratorCase{"CmdOrCtrl+Plus", true, {true, false, false, false, "+"}},
                      AcceleratorCase{"Alt+Left", true, {false, false, true, false, "Left"}},
                      AcceleratorCase{"CmdOrCtrl+numadd", true, {true, false, false, false, "NumAdd"}},
                      AcceleratorCase{"CmdOrCtrl+NumSub", true, {true, false, false, false, "NumSub"}},
                      AcceleratorCase{"CmdOrCtrl+num0", true, {true, false, false, false, "Num0"}},
                      AcceleratorCase{"Num9", true, {false, false, false, false, "Num9"}},
                      AcceleratorCase{"browserback", true, {false, false, false, false, "BrowserBack"}},
                      AcceleratorCase{"BrowserForward", true, {false, false, false, false, "BrowserForward"}},
                      AcceleratorCase{"Num10", false, {}}, AcceleratorCase{"NumA", false, {}},
                      AcceleratorCase{"Hyper+Z", false, {}}, AcceleratorCase{"CmdOrCtrl+", false, {}},
                      AcceleratorCase{"", false, {}}, AcceleratorCase{"CmdOrCtrl++Z", false, {}},
                      AcceleratorCase{"CmdOrCtrl+Banana", false, {}}, AcceleratorCase{"F25", false, {}},
                      AcceleratorCase{"Ctrl+ ", false, {}},
                      // Every "+" but the plus key's separates two names: none of them empty.
                      AcceleratorCase{"Shift++", true, {false, true, false, false, "+"}},
                      AcceleratorCase{"++", true, {false, false, false, false, "+"}},
                      AcceleratorCase{"+A", false, {}}, AcceleratorCase{"+Shift+A", false, {}},
                      AcceleratorCase{"Shift++A", false, {}}, AcceleratorCase{"+", false, {}},
                      AcceleratorCase{"+++", false, {}}),
    case_name);

TEST(MenuCreation, UnreadableAcceleratorIsAnErrorForItemsAndCheckItems) {
    // Both item kinds refuse to be created with a text the parser refuses.
    EXPECT_FALSE(MenuItem::create("x", "X", true, "Hyper+X").has_value());
    EXPECT_FALSE(CheckItem::create("x", "X", true, false, "Ctrl+").has_value());
    auto ok = MenuItem::create("settings", "Settings…", true, "CmdOrCtrl+,");
    ASSERT_TRUE(ok.has_value());
    // The item keeps the accelerator text as it was given.
    EXPECT_EQ(ok->accelerator(), "CmdOrCtrl+,");
    // The unshown shortcuts are read the same way.
    EXPECT_FALSE(MenuItem::create("x", "X", true, "Alt+X", {"F5", "Ctrl+Banana"}).has_value());
    auto more = MenuItem::create("reload", "Reload", true, "CmdOrCtrl+R", {"F5"});
    ASSERT_TRUE(more.has_value());
    EXPECT_EQ(more->more_accelerators(), std::vector<std::string>{"F5"});
    EXPECT_EQ(look_of(*more).more_accelerators, std::vector<std::string>{"F5"});
}

TEST(MenuCreation, EmptySubmenuIdsAreGeneratedAndDistinct) {
    // An empty id is replaced by a generated one, so the two Edit and View submenus never share an
    // id.
    auto a = Submenu::create("", "Edit", true);
    auto b = Submenu::create("", "View", true);
    auto named = Submenu::create("go-menu", "Go", true);
    EXPECT_FALSE(a.id().empty());
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(named.id(), "go-menu");
}

struct RoleCase {
    Role role;
    const char* label;
    std::optional<std::string> accelerator;
    bool enabled;
};

TEST(StandardItems, DefaultLabelsShortcutsAndAvailability) {
    // The About, Hide and Quit labels take the app name from this metadata.
    const AboutMetadata about{"talvenix", "1.6.1"};
    const RoleCase cases[] = {
        {Role::About, "About talvenix", std::nullopt, true},
        {Role::Hide, "Hide talvenix", std::nullopt, true},
        {Role::Quit, "Quit talvenix", "CmdOrCtrl+Q", true},
        {Role::Undo, "Undo", "CmdOrCtrl+Z", true},
        {Role::Redo, "Redo", "CmdOrCtrl+Shift+Z", true},
        {Role::Cut, "Cut", "CmdOrCtrl+X", true},
        {Role::Copy, "Copy", "CmdOrCtrl+C", true},
        {Role::Paste, "Paste", "CmdOrCtrl+V", true},
        {Role::SelectAll, "Select All", "CmdOrCtrl+A", true},
        {Role::Fullscreen, "Toggle Full Screen", "F11", true},
        {Role::Minimize, "Minimize", std::nullopt, true},
        {Role::Maximize, "Zoom", std::nullopt, true},
        {Role::CloseWindow, "Close Window", "CmdOrCtrl+W", true},
    };
    for (const auto& c : cases) {
        auto item = StandardItem::create(c.role, about);
        EXPECT_EQ(item.text(), c.label);
        EXPECT_EQ(item.accelerator(), c.accelerator) << c.label;
        EXPECT_EQ(item.enabled(), c.enabled) << c.label;
        if (c.accelerator) {
            // Each default shortcut must also be one the parser reads.
            EXPECT_TRUE(parse_accelerator(*c.accelerator).has_value()) << c.label;
        }
    }
}

// A bar with an observer that counts, and what the observer saw.
struct ObservedBar : ::testing::Test {
    // back sits in go, and check sits in nested inside go, so changes one and two levels down can
    // be observed.
    MenuItem back = *MenuItem::create("nav-back", "Back", false, "CmdOrCtrl+[");
    CheckItem check = *CheckItem::create("check", "Check", true, false);
    Submenu sessions = Submenu::create("sessions-menu", "Sessions", true);
    Submenu nested = Submenu::create("nested", "Nested", true, {check});
    Submenu go = Submenu::create("go-menu", "Go", true, {back, Separator::create(), nested});
    MenuBar bar = MenuBar::create({go, sessions});
    int calls = 0;
    bool back_enabled_seen = false;

    void SetUp() override {
        bar.set_observer([this] {
            ++calls;
            // Reading back here shows whether the observer runs before or after the change is
            // stored.
            back_enabled_seen = back.enabled();  // the observer may read the model
        });
    }
};

TEST_F(ObservedBar, SetterNotifiesAfterTheChange) {
    back.set_enabled(true);
    EXPECT_EQ(calls, 1);
    // The observer already saw true, so it ran after the value was set.
    EXPECT_TRUE(back_enabled_seen);
    EXPECT_TRUE(back.enabled());
}

TEST_F(ObservedBar, SettingTheSameValueDoesNotNotify) {
    // false and "Back" are the values back was created with.
    back.set_enabled(false);
    back.set_text("Back");
    EXPECT_EQ(calls, 0);
}

TEST_F(ObservedBar, ChangesDeepInsideTheBarAndHandleCopiesNotify) {
    check.set_checked(true);
    // The entry found in the bar is the same entry as check: its change shows on check, and each
    // of the two changes notifies once.
    auto copy = std::get<CheckItem>(*bar.find("check"));
    copy.set_enabled(false);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(check.checked());
    EXPECT_FALSE(check.enabled());
}

TEST_F(ObservedBar, ReplacingItemsNotifiesAndNewItemsAreFoundAndFollowed) {
    auto row = *MenuItem::create("session-1", "Shoot", true);
    // Replacing a submenu's items notifies once, and the bar follows the new row from then on.
    sessions.set_items({row});
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(bar.find("session-1").has_value());
    row.set_text("Shoot 2");
    EXPECT_EQ(calls, 2);
    // Removing the row notifies (the third call); the row's later change reaches nobody.
    sessions.set_items({});
    EXPECT_FALSE(bar.find("session-1").has_value());
    row.set_text("gone from the bar");
    EXPECT_EQ(calls, 3);
}

TEST_F(ObservedBar, ItemsOutsideTheBarDoNotNotify) {
    // Never put in any bar, so no observer follows it.
    auto loose = *MenuItem::create("loose", "Loose", true);
    loose.set_enabled(false);
    EXPECT_EQ(calls, 0);
}

// An entry shared by two bars reaches both observers once each; a submenu
// taken out of a menu stops reaching that menu's bar, and a freed bar is
// never called.
TEST_F(ObservedBar, ChangesReachExactlyTheBarsThatShowTheEntry) {
    int other_calls = 0;
    auto other =
        std::make_optional(MenuBar::create({Submenu::create("other", "Other", true, {nested, back})}));
    other->set_observer([&] { ++other_calls; });
    check.set_checked(true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other_calls, 1);

    // This drops nested from go, so check stays only in other: the set_items is bar's second call
    // and check's change is other's second.
    go.set_items({back});
    check.set_checked(false);
    EXPECT_EQ(calls, 2);  // the set_items only
    EXPECT_EQ(other_calls, 2);

    // The freed bar must not be called when back changes; only bar sees it.
    other.reset();
    back.set_enabled(true);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(other_calls, 2);
}

TEST_F(ObservedBar, FindLooksThroughSubmenusAndTellsSubmenusApart) {
    EXPECT_TRUE(bar.find_submenu("go-menu").has_value());
    EXPECT_TRUE(bar.find_submenu("nested").has_value());
    // find_submenu matches submenus only; the id of a plain item gives nothing.
    EXPECT_FALSE(bar.find_submenu("nav-back").has_value());  // an item, not a submenu
    ASSERT_TRUE(go.find("check").has_value());
    // same_as tells whether two handles are one entry.
    EXPECT_TRUE(std::get<CheckItem>(*go.find("check")).same_as(check));
    EXPECT_FALSE(bar.find("missing").has_value());
}

TEST_F(ObservedBar, ChangesFromManyThreadsAreAllSeen) {
    // Atomic because four threads append at once.
    std::atomic<int> seen{0};
    bar.set_observer([&] { ++seen; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto item = *MenuItem::create("t" + std::to_string(t), "x", true);
            // The same item is appended 50 times per thread; duplicates are kept, so 4 times 50
            // gives 200 rows and 200 notifications.
            for (int i = 0; i < 50; ++i) sessions.append(item);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen.load(), 200);
    EXPECT_EQ(sessions.items().size(), 200u);
}

TEST(BarTitles, EachMenuGetsAFreeLetterUnlessItHasItsOwn) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"talvenix", "Edit", "View", "Go", "Sessions", "Window", "Help"},
         {"&talvenix", "&Edit", "&View", "&Go", "&Sessions", "&Window", "&Help"}},
        // Letters are taken case-insensitively, in bar order.
        {{"Go", "Game", "gag"}, {"&Go", "G&ame", "gag"}},
        // An own mnemonic stays and takes its letter; "&&" is a literal "&".
        {{"E&xit", "Ex", "&&Me"}, {"E&xit", "&Ex", "&&&Me"}},
        // Nothing free, or nothing to mark: the title as it is.
        {{"ab", "ab", "ab", "-", "é"}, {"&ab", "a&b", "ab", "-", "é"}},
    };
    for (const auto& [titles, expected] : cases) EXPECT_EQ(bar_titles(titles), expected);
}

// A bar shown through the sync, with the work it cost.
struct SyncedBar : ::testing::Test {
    MenuItem back = *MenuItem::create("nav-back", "Back", false, "CmdOrCtrl+[");
    Submenu go = Submenu::create("go-menu", "Go", true, {back, Separator::create()});
    Submenu rows = Submenu::create("rows", "Rows", true);
    MenuBar bar = MenuBar::create({go, rows});
    testing::FakeMenuWidgets widgets;
    MenuSync sync{widgets};

    void SetUp() override { sync.sync(bar); }
    // Clears the counters and syncs again, returning only that sync's work.
    testing::MenuWidgetWork again() {
        widgets.work = {};
        sync.sync(bar);
        return widgets.work;
    }
};

TEST_F(SyncedBar, FirstSyncBuildsEverythingAndAnUnchangedModelCostsNothing) {
    // Four widgets: the two submenus, Back and the separator; the empty rows submenu adds no
    // child.
    EXPECT_EQ(widgets.work.created, 4);
    ASSERT_EQ(widgets.bar().size(), 2u);
    // The bar widget's title carries the mnemonic from bar_titles.
    EXPECT_EQ(widgets.bar()[0]->look.text, "&Go");
    EXPECT_EQ(widgets.bar()[0]->children.size(), 2u);
    // A second sync of an unchanged model costs no widget work at all.
    EXPECT_EQ(again().total(), 0);
}

TEST_F(SyncedBar, ChangesAreMadeInPlace) {
    back.set_enabled(true);
    back.set_text("Back!");
    auto work = again();
    // Two property changes cost two in-place updates, with no widget made or destroyed.
    EXPECT_EQ(work.enabled, 1);
    EXPECT_EQ(work.texts, 1);
    EXPECT_EQ(work.total(), 2);
    EXPECT_EQ(widgets.bar()[0]->children[0]->look.text, "Back!");

    // A row of another kind in a place replaces that row's widget only.
    auto* kept = widgets.bar()[0];
    // The first row stays a plain item and is kept; the second turns from a separator into a check
    // item.
    go.set_items({*MenuItem::create("nav-back", "Back", true), *CheckItem::create("c", "C", true, true)});
    work = again();
    EXPECT_EQ(work.destroyed, 1);
    EXPECT_EQ(work.created, 1);
    // The submenu's own widget survives its rows being replaced.
    EXPECT_EQ(widgets.bar()[0], kept);
    EXPECT_TRUE(widgets.bar()[0]->children[1]->look.checked);

    // A widget answers the unshown shortcuts it was made with: other ones
    // need another widget, or the old keys would still pick the new entry.
    go.set_items({*MenuItem::create("nav-back", "Back", true, std::nullopt, {"Alt+Left"}),
                  *CheckItem::create("c", "C", true, true)});
    work = again();
    // Only the row with different extra shortcuts is rebuilt; the check item is kept.
    EXPECT_EQ(work.destroyed, 1);
    EXPECT_EQ(work.created, 1);
    EXPECT_EQ(widgets.bar()[0]->children[0]->look.more_accelerators, std::vector<std::string>{"Alt+Left"});
}

}  // namespace
}  // namespace host
