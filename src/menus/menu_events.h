#pragma once

// Menu picks become events for the web application. The table is shared with
// the swipe handler, so that a swipe and Go > Back send the same event.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "host/app.h"

namespace menus {

// Nothing (null), a signed 64-bit integer, or a text.
using Payload = std::variant<std::monostate, std::int64_t, std::string>;

base::json::Value to_json(const Payload& payload);

struct UiEvent {
    std::string_view name;  // always one of the fixed event names
    Payload payload;

    bool operator==(const UiEvent&) const = default;
};

// Navigation and session ids: the menu layout's navigation items,
// "session-action:<text>" and "session:<i64>".
std::optional<UiEvent> event_for(std::string_view id);

// The updater's action for the app menu's `check-updates` item.
using UpdateAction = std::function<void(const host::App&)>;

// The application's one menu-event handler. Never fails; errors of sending
// an event or of reloading are dropped.
void on_menu_event(const host::App& app, const std::string& id, const UpdateAction& check_updates);

}  // namespace menus
