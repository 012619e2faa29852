/*
 * Turns the collected handlers, state registrations, window-state options and menu builder into a
 * running core. build() creates the Core and App, runs the state registrations, hands the handlers
 * over, installs the window-state store, opens the main window and sets the menu bar, in that
 * order. run() then gives the thread to the backend's loop.
 */
#include "host/builder.h"

#include "host/core.h"
#include "host/window_state.h"

namespace host {

// Kept behind a pointer so the header needs no handler or menu definitions; build() moves the
// handlers out of it.
struct AppBuilder::Parts {
    Handlers handlers;
    std::vector<std::function<void(const App&)>> registrations;
    std::optional<WindowStateOptions> window_state;
    MenuBuilder menu_builder;
};

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::window_state(WindowStateOptions options) {
    parts_->window_state = std::move(options);
    return *this;
}

AppBuilder& AppBuilder::manage_erased(std::function<void(const App&)> registration) {
    parts_->registrations.push_back(std::move(registration));
    return *this;
}

AppBuilder& AppBuilder::on_page_load(PageLoadHandler handler) {
    parts_->handlers.page_load = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
    parts_->handlers.invoke = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::menu(MenuBuilder builder) {
    parts_->menu_builder = std::move(builder);
    return *this;
}

AppBuilder& AppBuilder::on_menu_event(MenuEventHandler handler) {
    parts_->handlers.menu_event = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    parts_->handlers.setup = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
    parts_->handlers.window_event = std::move(handler);
    return *this;
}

base::Result<App> AppBuilder::build(AppConfig config, std::unique_ptr<Backend> backend) {
    auto core = std::make_shared<Core>(std::move(config), std::move(backend));
    App app(core);
    // Every failure after the core exists shuts it down before the error goes back.
    auto fail = [&](base::Error error) -> base::Result<App> {
        core->shutdown();
        return std::unexpected(std::move(error));
    };

    // Each registration calls app.manage for its own type, so state exists before any handler can
    // run.
    for (auto& registration : parts_->registrations) registration(app);
    core->set_handlers(std::move(parts_->handlers));

    if (parts_->window_state) {
        const auto& options = *parts_->window_state;
        // When neither the options nor the default give a directory, the store gets an empty path.
        const auto dir = options.directory ? options.directory
                                           : WindowStateStore::default_directory(core->config().identifier);
        auto store = std::make_unique<WindowStateStore>(
            dir ? *dir / WindowStateStore::file_name : std::filesystem::path(), options.flags,
            options.skip_initial);
        // Loaded and installed before the main window is created, so that window can be restored
        // from it unless its label is in skip_initial.
        store->load();
        core->set_window_state(std::move(store));
    }

    const auto& main = core->config().main_window;
    // The start URL is the local root URL followed by the window's start page.
    if (auto made = core->create_window(main, app.local_root_url() + main.start_page); !made) {
        return fail(made.error());
    }

    if (parts_->menu_builder) {
        auto bar = parts_->menu_builder(app);
        if (!bar) return fail(bar.error());
        core->set_menu(*bar);
        // The core keeps the bar and the backend renders it; a builder error leaves neither set.
        core->backend().set_menu_bar(*bar);
    }
    return app;
}

int run(const App& app, RunEventHandler on_run_event) {
    auto& core = *CoreAccess::of(app);
    core.set_run_event_handler(std::move(on_run_event));
    core.backend().run();
    // No status means the loop returned without an exit, which only the test backend does.
    return core.exit_status().value_or(-1);
}

}  // namespace host
