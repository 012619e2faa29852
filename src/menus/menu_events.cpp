#include "menus/menu_events.h"

#include <algorithm>
#include <charconv>

#include "menus/menu_layout.h"
#include "menus/state_apply.h"

namespace menus {

namespace {

constexpr std::string_view action_prefix = "session-action:";
constexpr std::string_view session_prefix = "session:";

// An optional single sign, then one or more ASCII digits and nothing else,
// leading zeros allowed, within the signed 64-bit range.
std::optional<std::int64_t> parse_session_id(std::string_view rest) {
    std::string_view digits = rest;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes "-" but not "+"; the sign was checked above.
    std::string_view number = rest.front() == '+' ? digits : rest;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

void send(const host::App& app, std::string_view event, const Payload& payload) {
    // A page that is gone or not listening is no reason to complain.
    (void)app.emit(event, to_json(payload));
}

}  // namespace

base::json::Value to_json(const Payload& payload) {
    if (auto* i = std::get_if<std::int64_t>(&payload)) return base::json::Value::from_int(*i);
    if (auto* s = std::get_if<std::string>(&payload)) return base::json::Value::from_string(*s);
    return base::json::Value::null();
}

std::optional<UiEvent> event_for(std::string_view id) {
    // Built in place: moving a UiEvent into the optional trips a false
    // may-be-uninitialized warning in GCC 12.
    std::optional<UiEvent> out;
    auto make = [&out](std::string_view name) -> Payload& {
        out.emplace();
        out->name = name;
        return out->payload;
    };
    if (const FixedItem* item = find_item(id)) {
        if (auto* navigation = std::get_if<NavigationEvent>(&item->action)) make(navigation->name);
    } else if (id.starts_with(action_prefix)) {
        make("session-action").emplace<std::string>(id.substr(action_prefix.size()));
    } else if (id.starts_with(session_prefix)) {
        if (auto n = parse_session_id(id.substr(session_prefix.size())))
            make("open-session").emplace<std::int64_t>(*n);
    }
    return out;
}

void on_menu_event(const host::App& app, const std::string& id, const UpdateAction& check_updates) {
    if (auto event = event_for(id)) {
        send(app, event->name, event->payload);
        // The menu flipped the picked item's mark; put the marks back where the
        // web application last put them.
        if (event->name == "open-session") restore(app);
        return;
    }
    const FixedItem* item = find_item(id);
    if (!item) return;
    if (auto* event = std::get_if<SendEvent>(&item->action)) {
        send(app, event->name, event->text ? Payload{std::string(*event->text)} : Payload{});
    } else if (std::holds_alternative<ReloadPage>(item->action)) {
        if (auto window = app.window("main")) (void)window->perform(host::Reload{});
    } else if (std::holds_alternative<CheckForUpdates>(item->action)) {
        if (check_updates) check_updates(app);
    }
}

}  // namespace menus
