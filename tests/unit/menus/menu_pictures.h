#pragma once

// One line per menu entry, so a test can compare a whole menu at a glance:
//   "Title id CmdOrCtrl+X"         a plain item (" disabled" when it is)
//   "[x] Title id" / "[ ] Title id" a check item
//   "---"                          a separator
//   "(Label)"                      a standard item, with its role's label
//   ">Title {line, line}"          a submenu

#include <string>
#include <variant>
#include <vector>

#include "host/menu.h"

namespace menus_test {

inline const host::MenuNode& node_of(const host::MenuEntry& entry) {
    return std::visit([](const auto& e) -> const host::MenuNode& { return e; }, entry);
}

inline std::string line(const host::MenuEntry& entry);

inline std::vector<std::string> picture(const host::Submenu& menu) {
    std::vector<std::string> out;
    for (const auto& entry : menu.items()) out.push_back(line(entry));
    return out;
}

inline std::string line(const host::MenuEntry& entry) {
    auto tail = [](const auto& item) {
        std::string out = " " + item.id();
        if (auto accel = item.accelerator()) out += " " + *accel;
        if (!item.enabled()) out += " disabled";
        return out;
    };
    if (auto* item = std::get_if<host::MenuItem>(&entry)) return item->text() + tail(*item);
    if (auto* check = std::get_if<host::CheckItem>(&entry)) {
        std::string out = (check->checked() ? "[x] " : "[ ] ") + check->text() + " " + check->id();
        if (!check->enabled()) out += " disabled";
        return out;
    }
    if (std::holds_alternative<host::Separator>(entry)) return "---";
    if (auto* standard = std::get_if<host::StandardItem>(&entry)) return "(" + standard->text() + ")";
    const auto& sub = std::get<host::Submenu>(entry);
    std::string out = ">" + sub.text() + " {";
    auto items = picture(sub);
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + "}";
}

}  // namespace menus_test
