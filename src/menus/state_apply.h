#pragma once

// The last menu state from the web application, and applying it to the menu
// bar: Go > Back and Forward enabled, the Sessions menu rebuilt.

#include <functional>
#include <mutex>

#include "base/result.h"
#include "host/app.h"
#include "menus/menu_state.h"

namespace menus {

// App state: the last state received, re-applied after a session pick. The
// lock is held only while the state is replaced or copied.
class Memory {
public:
    void store(MenuState state) {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
        shown_ = false;
    }
    MenuState snapshot() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    // The kept state was applied in full to the menu bar.
    void mark_shown(const MenuState& state) {
        std::lock_guard lock(mutex_);
        if (state_ == state) shown_ = true;
    }
    // True when the state is the kept one and the menus show it already.
    bool shows(const MenuState& state) const {
        std::lock_guard lock(mutex_);
        return shown_ && state_ == state;
    }

private:
    mutable std::mutex mutex_;
    MenuState state_;
    bool shown_ = false;
};

// Stores the state (when Memory is registered), then applies it. An error of
// the menus is returned as its text; the state stays stored.
base::Result<void> set_menu_state(const host::App& app, MenuState state);
// Without a menu bar there is nothing to do; missing items are skipped.
base::Result<void> apply(const host::App& app, const MenuState& state);
// Applies the stored state again; errors are dropped.
void restore(const host::App& app);

namespace detail {
using Applier = std::function<base::Result<void>(const host::App&, const MenuState&)>;
// set_menu_state with the apply step given, so that its failure path can be tested.
base::Result<void> store_and_apply(const host::App& app, MenuState state, const Applier& apply_step);
}  // namespace detail

}  // namespace menus
