#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "base/json.h"
#include "base/result.h"
#include "host/capability.h"
#include "host/config.h"
#include "host/dialogs.h"
#include "host/menu.h"
#include "host/window.h"

namespace host {

class Core;
class WindowStateStore;

// A cheap copyable handle to the running application. Every method may be
// called from any thread: on the main thread it runs at once; from another
// thread, one that returns nothing is posted to the main loop in call order,
// and one that returns a value runs on the main thread while the caller waits
// (so never call it while holding a lock the main thread may take).
class App {
public:
    explicit App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    // App state: registered once per type, looked up by type.
    template <class T>
    bool manage(std::shared_ptr<T> value) const {
        return manage_erased(typeid(T), std::move(value));
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return std::static_pointer_cast<T>(find_erased(typeid(T)));
    }
    // Panics when T was never registered.
    template <class T>
    T& state() const {
        auto p = try_state<T>();
        if (!p) missing_state(typeid(T).name());
        return *p;
    }

    const AppConfig& config() const;
    std::string local_root_url() const;  // "talvenix://localhost/"

    std::optional<Window> window(std::string_view label) const;
    std::optional<MenuBar> menu() const;

    // Events reach only pages that listen to them.
    base::Result<void> emit(std::string_view event, const base::json::Value& payload) const;
    base::Result<void> emit_to(std::string_view window_label, std::string_view event,
                               const base::json::Value& payload) const;

    // In force at once, for every later page load and call.
    base::Result<void> add_capability(Capability cap) const;

    // Runs `task` on the main thread in posting order; at once when already there.
    void run_on_main_thread(std::function<void()> task) const;
    // Runs `task` on the main thread after the current loop iteration, even
    // when called there.
    void post_to_main_queue(std::function<void()> task) const;

    // Ends the application: the exit event runs on the main thread, then the
    // process ends with `status`.
    void exit(int status) const;

    // Native dialogs: shown without waiting; the answer comes later.
    void show_message(MessageDialog dialog, DialogAnswer answer) const;
    // The system's default handler for the URL.
    base::Result<void> open_url(const std::string& url) const;
    // Whether the system reports the current network as metered; nothing when
    // it cannot tell. Runs on the main thread while the caller waits.
    base::Result<std::optional<bool>> network_metered() const;

    WindowStateStore& window_state() const;

    // Asked by the app menu's Quit and its shortcut: true lets the quit go ahead.
    // A second handler is refused.
    base::Result<void> set_termination_handler(std::function<bool()> handler) const;
    // Horizontal touchpad swipes; dx > 0 means "back". Called on the main thread.
    void add_swipe_handler(std::function<void(double dx)> handler) const;

private:
    // The framework's own files reach the core through CoreAccess (core.h).
    friend struct CoreAccess;
    friend class WeakApp;

    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> find_erased(std::type_index type) const;
    [[noreturn]] static void missing_state(const char* type_name);

    std::shared_ptr<Core> core_;
};

// Holds an application without keeping it alive: for callbacks that a
// toolkit or the application itself may keep longer than the application.
class WeakApp {
public:
    WeakApp() = default;
    explicit WeakApp(const App& app) : core_(app.core_) {}
    // Nothing once the application has been freed.
    std::optional<App> lock() const {
        if (auto core = core_.lock()) return App(std::move(core));
        return std::nullopt;
    }

private:
    std::weak_ptr<Core> core_;
};

}  // namespace host
