#include "main/desktop/desktop_hooks.h"

#include "base/io.h"
#include "host/events.h"
#include "main/quit_guard/quit_guard.h"
#include "menus/menu_events.h"

namespace desktop {

void install(const host::App& app) {
    // Held weakly: the handler lives in the application's own core.
    auto ask = [weak = host::WeakApp(app)] {
        auto app = weak.lock();
        return !app || quit_guard::quit_requested(*app, false);
    };
    if (!app.set_termination_handler(std::move(ask)))
        base::write_diagnostic("applicationShouldTerminate: is taken; ⌘Q will not ask");
}

const char* swipe_menu_id(double dx) {
    if (dx > 0) return "nav-back";
    if (dx < 0) return "nav-forward";
    return nullptr;  // 0 and NaN
}

void install_swipe_navigation(const host::App& app) {
    app.add_swipe_handler([app](double dx) {
        const char* id = swipe_menu_id(dx);
        if (!id) return;
        auto event = menus::event_for(id);
        if (!event || !host::valid_event_name(event->name)) return;
        // The table's payload is for menu picks; a swipe sends null.
        (void)app.emit(event->name, base::json::Value::null());
    });
}

void on_main_queue(const host::App& app, std::function<void()> task) {
    app.post_to_main_queue(std::move(task));
}

}  // namespace desktop
