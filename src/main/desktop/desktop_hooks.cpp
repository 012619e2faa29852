#include "main/desktop/desktop_hooks.h"

#include <mutex>
#include <optional>

#include "base/io.h"
#include "main/quit_guard/quit_guard.h"
#include "menus/menu_events.h"

namespace desktop {

namespace {

// The app handle that the termination handler reaches; set once.
std::mutex app_mutex;
std::optional<host::App> installed_app;

std::optional<host::App> current_app() {
    std::lock_guard lock(app_mutex);
    return installed_app;
}

}  // namespace

void install(const host::App& app) {
    {
        std::lock_guard lock(app_mutex);
        if (installed_app) return;
        installed_app = app;
    }
    if (!app.set_termination_handler([] { return should_terminate(); }))
        base::write_diagnostic("applicationShouldTerminate: is taken; ⌘Q will not ask");
}

bool should_terminate() {
    auto app = current_app();
    if (!app) return true;
    return quit_guard::quit_requested(*app, false);
}

const char* swipe_menu_id(double dx) {
    if (dx > 0) return "nav-back";
    if (dx < 0) return "nav-forward";
    return nullptr;  // 0 and NaN
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '-' && c != '/' && c != ':' && c != '_') return false;
    }
    return true;
}

void install_swipe_navigation(const host::App& app) {
    app.add_swipe_handler([app](double dx) {
        const char* id = swipe_menu_id(dx);
        if (!id) return;
        auto event = menus::event_for(id);
        if (!event || !valid_event_name(event->name)) return;
        // The table's payload is for menu picks; a swipe sends null.
        (void)app.emit(event->name, base::json::Value::null());
    });
}

void on_main_queue(const host::App& app, std::function<void()> task) {
    app.post_to_main_queue(std::move(task));
}

}  // namespace desktop
