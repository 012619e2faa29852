#include "menus/state_apply.h"

#include <variant>

#include "menus/sessions_menu.h"

namespace menus {

namespace {

std::optional<host::Submenu> top_level(const host::MenuBar& bar, const std::string& id) {
    for (auto& menu : bar.menus())
        if (menu.id() == id) return menu;
    return std::nullopt;
}

void enable_item(const host::Submenu& menu, const std::string& id, bool enabled) {
    for (auto& entry : menu.items()) {
        if (auto* item = std::get_if<host::MenuItem>(&entry); item && item->id() == id) {
            item->set_enabled(enabled);
            return;
        }
    }
}

}  // namespace

base::Result<void> detail::store_and_apply(const host::App& app, MenuState state, const Applier& apply_step) {
    auto memory = app.try_state<Memory>();
    // A web application may send the same state again and again: when the
    // menus show it already, there is nothing to change.
    if (memory && memory->shows(state)) return {};
    // Stored first: a state whose application fails is still the one that
    // a later restore applies.
    if (memory) memory->store(state);
    auto applied = apply_step(app, state);
    if (memory && applied && app.menu()) memory->mark_shown(state);
    return applied;
}

base::Result<void> set_menu_state(const host::App& app, MenuState state) {
    return detail::store_and_apply(app, std::move(state), apply);
}

base::Result<void> apply(const host::App& app, const MenuState& state) {
    auto bar = app.menu();
    if (!bar) return {};
    if (auto go = top_level(*bar, "go-menu")) {
        enable_item(*go, "nav-back", state.can_back);
        enable_item(*go, "nav-forward", state.can_forward);
    }
    if (auto sessions = top_level(*bar, "sessions-menu")) return fill_sessions(*sessions, state);
    return {};
}

void restore(const host::App& app) {
    auto memory = app.try_state<Memory>();
    if (!memory) return;
    const auto state = memory->snapshot();
    if (apply(app, state) && app.menu()) memory->mark_shown(state);
}

}  // namespace menus
