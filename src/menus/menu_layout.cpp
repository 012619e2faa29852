/*
 * Describes the menu bar's fixed menus as static tables and turns a menu from them into host menu
 * entries. Each row is a variant: a FixedItem with id, title, keys and action; a separator; or a
 * standard role whose item the host creates. menu_layout hands out the whole table in bar order,
 * fixed_menu and find_item search it by id, and build_fixed_menu converts one menu's rows in
 * order. Every table holds string views of literals, so anything handed out stays valid for the
 * whole program.
 */
#include "menus/menu_layout.h"

#include <string>
#include <vector>

#include "base/panic.h"

namespace menus {

namespace {

using host::Role;

// The desktop has no services menu and no way to hide other programs: those
// entries are left out. Hide minimizes the window.
const LayoutRow app_rows[] = {
    Role::About,
    FixedItem{"check-updates", "Check for Updates…", std::nullopt, true, CheckForUpdates{}},
    SeparatorLine{},
    FixedItem{"settings", "Settings…", "CmdOrCtrl+,", true, SendEvent{"open-settings", std::nullopt}},
    SeparatorLine{},
    Role::Hide,
    SeparatorLine{},
    Role::Quit,
};

// Only roles and a separator: build_fixed_menu turns each role into a host standard item, so no
// title, key or action is given here.
const LayoutRow edit_rows[] = {
    Role::Undo, Role::Redo, SeparatorLine{}, Role::Cut, Role::Copy, Role::Paste, Role::SelectAll,
};

// Zoom goes to the web application; the shell itself changes no zoom. Keys
// are matched by what they type, so Ctrl and "+" zooms in on every layout,
// also where "=" needs Shift.
const LayoutRow view_rows[] = {
    FixedItem{"reload", "Reload", "CmdOrCtrl+R", true, ReloadPage{}, {"F5"}},
    SeparatorLine{},
    FixedItem{"zoom-in",
              "Zoom In",
              "CmdOrCtrl+=",
              true,
              SendEvent{"app-zoom", "in"},
              {"CmdOrCtrl+Plus", "CmdOrCtrl+NumAdd"}},
    FixedItem{
        "zoom-out", "Zoom Out", "CmdOrCtrl+-", true, SendEvent{"app-zoom", "out"}, {"CmdOrCtrl+NumSub"}},
    FixedItem{
        "zoom-reset", "Actual Size", "CmdOrCtrl+0", true, SendEvent{"app-zoom", "reset"}, {"CmdOrCtrl+Num0"}},
    SeparatorLine{},
    Role::Fullscreen,
};

// Back and Forward stay disabled until a menu state enables them; so do
// their other keys and the mouse's back and forward buttons, which stand for
// the browser keys.
const LayoutRow go_rows[] = {
    FixedItem{
        "nav-back", "Back", "CmdOrCtrl+[", false, NavigationEvent{"nav-back"}, {"Alt+Left", "BrowserBack"}},
    FixedItem{"nav-forward",
              "Forward",
              "CmdOrCtrl+]",
              false,
              NavigationEvent{"nav-forward"},
              {"Alt+Right", "BrowserForward"}},
    SeparatorLine{},
    FixedItem{"go-view-all-sessions", "View All Sessions", std::nullopt, true,
              NavigationEvent{"open-sessions"}},
};

// Only the head of the Sessions menu: sessions_plan copies these rows and appends the sessions and
// action rows after them. Its id differs from the Go menu's item with the same event, so find_item
// tells the two apart.
const LayoutRow sessions_head_rows[] = {
    FixedItem{"sessions-view-all", "View All Sessions", "CmdOrCtrl+Shift+S", true,
              NavigationEvent{"open-sessions"}},
    SeparatorLine{},
};

// Roles only; each becomes a host standard item.
const LayoutRow window_rows[] = {Role::Minimize, Role::Maximize, SeparatorLine{}, Role::CloseWindow};

const LayoutRow help_rows[] = {
    FixedItem{"user-guide", "User Guide", std::nullopt, true, SendEvent{"open-guide", std::nullopt}},
    FixedItem{"send-feedback", "Send Feedback…", std::nullopt, true,
              SendEvent{"open-feedback", std::nullopt}},
};

// Array order is the bar's order. fixed_menu can never return a menu with an empty id, because it
// rejects an empty id; the first menu's empty title makes build_fixed_menu use the product name.
const FixedMenu menus[] = {
    {"", "", app_rows},
    {"", "Edit", edit_rows},
    {"", "View", view_rows},
    {"go-menu", "Go", go_rows},
    {"sessions-menu", "Sessions", sessions_head_rows},
    {"", "Window", window_rows},
    {"", "Help", help_rows},
};

// Copies the view into an owned string; no key stays no key.
std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Unused slots of more_accelerators are empty views from default construction; they are dropped
// here, so Reload's {"F5"} gives one string, not two.
std::vector<std::string> owned(std::span<const std::string_view> texts) {
    std::vector<std::string> out;
    for (auto text : texts)
        if (!text.empty()) out.emplace_back(text);
    return out;
}

}  // namespace

// A span over the static array, valid for the program's lifetime.
std::span<const FixedMenu> menu_layout() { return menus; }

// An empty id never matches, although several menus have one. An id not in the table goes to
// base::panic, so callers may only ask for ids listed above, such as "go-menu" or "sessions-menu".
const FixedMenu& fixed_menu(std::string_view id) {
    for (const auto& menu : menus)
        if (!id.empty() && menu.id == id) return menu;
    base::panic("no menu " + std::string(id));
}

// Searches menus left to right and rows in order; roles and separators are skipped because get_if
// gives null for them. The first match wins, so item ids need to be unique across all menus.
const FixedItem* find_item(std::string_view id) {
    for (const auto& menu : menus) {
        for (const auto& row : menu.rows) {
            auto* item = std::get_if<FixedItem>(&row);
            if (item && item->id == id) return item;
        }
    }
    return nullptr;
}

// Entries keep row order. When creating any FixedItem fails, TRY returns that error at once and no
// submenu is built; role and separator entries are created without a result to check.
base::Result<host::Submenu> build_fixed_menu(const FixedMenu& menu, const host::AboutMetadata& about) {
    std::vector<host::MenuEntry> entries;
    entries.reserve(menu.rows.size());
    for (const auto& row : menu.rows) {
        if (auto* item = std::get_if<FixedItem>(&row)) {
            entries.emplace_back(
                TRY(host::MenuItem::create(std::string(item->id), std::string(item->title), item->enabled,
                                           owned(item->accelerator), owned(item->more_accelerators))));
        } else if (auto* role = std::get_if<host::Role>(&row)) {
            entries.emplace_back(host::StandardItem::create(*role, about));
        } else {
            // The only alternative left is SeparatorLine.
            entries.emplace_back(host::Separator::create());
        }
    }
    // Only the app menu's title is empty in the table, so it alone takes about.name.
    const std::string title(menu.title.empty() ? std::string_view(about.name) : menu.title);
    return host::Submenu::create(std::string(menu.id), title, true, std::move(entries));
}

}  // namespace menus
