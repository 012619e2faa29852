#pragma once

// What the web application says the menus offer: Back and Forward, the
// sessions with the open one, and the action rows that follow them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace menus {

struct SessionRef {
    std::int64_t id = 0;
    std::string name;

    bool operator==(const SessionRef&) const = default;
};

struct ActionRow {
    std::string id;  // exactly "-" marks a separator row
    std::string label;
    std::vector<ActionRow> children;

    bool operator==(const ActionRow&) const = default;
};

struct MenuState {
    bool can_back = false;
    bool can_forward = false;
    std::vector<SessionRef> sessions;
    std::optional<std::int64_t> open_id;
    std::vector<ActionRow> actions;

    bool operator==(const MenuState&) const = default;
};

// Read from a JSON object (keys `canBack`, `canForward`, `sessions`, `openId`,
// `actions`) or an array of the fields in that order. Errors are the record
// reader's messages, e.g. "missing field `canBack`".
base::Result<MenuState> read_menu_state(const base::json::Value& value);
base::Result<SessionRef> read_session_ref(const base::json::Value& value);
base::Result<ActionRow> read_action_row(const base::json::Value& value);

}  // namespace menus
