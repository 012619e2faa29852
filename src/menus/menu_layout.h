#pragma once

// The menu bar's fixed part as data: each menu's rows in order and, for each
// item, what picking it does. The menu builder and the menu-event handler
// both read it, so a new menu item is one row here.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "host/menu.h"

namespace menus {

// Sends this event to the pages, with a null payload or a JSON string.
struct SendEvent {
    std::string_view name;
    std::optional<std::string_view> text;
};
// A navigation event with a null payload: what `event_for` gives, so that a
// swipe sends the same.
struct NavigationEvent {
    std::string_view name;
};
struct ReloadPage {};
struct CheckForUpdates {};  // the updater's item: it sets the label and enabled state

using ItemAction = std::variant<SendEvent, NavigationEvent, ReloadPage, CheckForUpdates>;

struct FixedItem {
    std::string_view id;
    std::string_view title;
    std::optional<std::string_view> accelerator;
    bool enabled = true;
    ItemAction action;
    // The desktop's usual keys for the same command, not shown in the menu.
    std::array<std::string_view, 2> more_accelerators{};
};

struct SeparatorLine {};

using LayoutRow = std::variant<FixedItem, SeparatorLine, host::Role>;

struct FixedMenu {
    std::string_view id;     // empty where nothing looks the menu up
    std::string_view title;  // empty for the app menu, which shows the product's name
    std::span<const LayoutRow> rows;
};

// Left to right. The Sessions menu's rows are its head; its sessions follow.
std::span<const FixedMenu> menu_layout();

// The menu with this id; every id that the code asks for exists.
const FixedMenu& fixed_menu(std::string_view id);

// The item with this id in any menu, or null.
const FixedItem* find_item(std::string_view id);

// The menu's entries; roles that name the product get `about`.
base::Result<host::Submenu> build_fixed_menu(const FixedMenu& menu, const host::AboutMetadata& about);

}  // namespace menus
