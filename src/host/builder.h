#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/app.h"
#include "host/events.h"
#include "host/menu.h"
#include "host/window_state.h"

namespace host {

class Backend;

using PageLoadHandler = std::function<void(const Window&, const PageLoad&)>;
using InvokeHandler = std::function<bool(const App&, Invoke&)>;  // false: not handled
using MenuBuilder = std::function<base::Result<MenuBar>(const App&)>;
using MenuEventHandler = std::function<void(const App&, const std::string& id)>;
using SetupHook = std::function<base::Result<void>(const App&)>;
using WindowEventHandler = std::function<void(const App&, const Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(const App&, const RunEvent&)>;

struct WindowStateOptions {
    std::uint32_t flags = state_flags::all;
    std::vector<std::string> skip_initial;  // labels not restored when created
    // Where `.window-state.json` lives; by default $XDG_CONFIG_HOME/<identifier>
    // (~/.config/<identifier> when unset). Tests point it elsewhere.
    std::optional<std::filesystem::path> directory;
};

// Collects what the application is made of; build() creates it and window
// `main`, run() hands the thread to the main loop.
class AppBuilder {
public:
    AppBuilder();
    ~AppBuilder();
    AppBuilder(AppBuilder&&) noexcept;

    AppBuilder& window_state(WindowStateOptions options);
    template <class T>
    AppBuilder& manage(std::shared_ptr<T> value) {
        return manage_erased([value](const App& app) { app.manage<T>(value); });
    }
    AppBuilder& on_page_load(PageLoadHandler handler);
    AppBuilder& invoke_handler(InvokeHandler handler);
    AppBuilder& menu(MenuBuilder builder);
    AppBuilder& on_menu_event(MenuEventHandler handler);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& on_window_event(WindowEventHandler handler);

    // Creates the app on `backend`: state, window `main` on its start page,
    // the menu bar (a menu-builder error fails the build).
    base::Result<App> build(AppConfig config, std::unique_ptr<Backend> backend);

private:
    AppBuilder& manage_erased(std::function<void(const App&)> registration);
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Runs the main loop: the ready event (setup hook; an error from it panics),
// then every event until exit. On the real backend it never returns (the
// process ends with the exit status). On the test backend it returns once the
// queue is idle: the exit status when the application has exited, else -1.
int run(const App& app, RunEventHandler on_run_event);

}  // namespace host
