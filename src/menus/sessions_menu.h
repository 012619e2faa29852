#pragma once

// The Sessions menu: a fixed head, one check item per session, then the web
// application's action rows. Rebuilt from scratch for every menu state.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "host/menu.h"
#include "menus/menu_state.h"

namespace menus {

struct ItemRow {
    std::string id;
    std::string title;
    std::optional<std::string> accelerator;
    bool enabled = true;
    std::optional<bool> checked;  // present: a check item with this mark

    bool operator==(const ItemRow&) const = default;
};

struct SeparatorRow {
    bool operator==(const SeparatorRow&) const = default;
};

struct SubmenuEntry {
    std::string id;
    std::string title;

    bool operator==(const SubmenuEntry&) const = default;
};

// One level only: its entries become enabled plain items.
struct SubmenuRow {
    std::string title;
    std::vector<SubmenuEntry> entries;

    bool operator==(const SubmenuRow&) const = default;
};

using Row = std::variant<ItemRow, SeparatorRow, SubmenuRow>;

// A title from the web application, fit for a menu: more than 60 scalar
// values are cut to 59 and "…"; then every "&" is doubled so it shows as written.
std::string menu_label(std::string_view text);

std::vector<Row> sessions_plan(const MenuState& state);
// Creates every entry before any is used; the first error is returned.
base::Result<std::vector<host::MenuEntry>> build_rows(const std::vector<Row>& rows);
// Replaces the submenu's entries with those of the state. When creating an
// entry fails, the submenu is left empty and the error returned.
base::Result<void> fill_sessions(const host::Submenu& menu, const MenuState& state);

// The top-level `sessions-menu`, filled from the empty state.
base::Result<host::Submenu> sessions_menu();

}  // namespace menus
