#include "main/startup/assembly.h"

#include <unistd.h>

#include <atomic>

#include "base/io.h"
#include "base/panic.h"
#include "host/window_state.h"
#include "main/commands/capabilities.h"
#include "main/commands/ipc.h"
#include "main/desktop/desktop_hooks.h"
#include "main/placement/placement.h"
#include "main/quit_guard/quit_guard.h"
#include "main/startup/instance.h"
#include "main/supervision/supervision.h"
#include "menus/menu_bar.h"
#include "menus/menu_events.h"
#include "menus/state_apply.h"
#include "update/commands.h"
#include "update/finish.h"
#include "update/updates.h"

namespace startup {

namespace {

constexpr std::uint32_t restored_kinds =
    host::state_flags::size | host::state_flags::position | host::state_flags::maximized;

}  // namespace

std::function<void()> knock_handler(const host::App& app) {
    auto queued = std::make_shared<std::atomic<bool>>(false);
    return [app, queued] {
        if (queued->exchange(true)) return;
        app.run_on_main_thread([app, queued] {
            // Cleared first: a knock from now on brings the window forward again.
            queued->store(false);
            placement::bring_forward(app);
        });
    };
}

void on_page_load(supervision::FirstPageLoad& first, const host::PageLoad& load) {
    if (load.kind == host::PageLoad::Kind::Started) first.set_once();
}

void on_window_event(const host::App& app, const host::Window& window, host::WindowEvent& event,
                     supervision::PageCrashes& crashes) {
    switch (event.kind) {
        case host::WindowEvent::Kind::LoadFailed:
            supervision::show_failed_start(app, window, event.url);
            break;
        case host::WindowEvent::Kind::PageCrashed:
            supervision::on_page_crashed(app, window, event, crashes);
            break;
        case host::WindowEvent::Kind::CloseRequested:
            if (!quit_guard::quit_requested(app, false)) event.prevent_close();
            break;
        default:
            break;
    }
}

base::Result<void> setup(const host::App& app, base::Result<supervision::Early> early,
                         std::optional<base::UniqueFd> listener,
                         std::shared_ptr<supervision::FirstPageLoad> first_page_load) {
    desktop::install_swipe_navigation(app);

    TRY(app.add_capability(commands::launch_capability()));

    if (listener) {
        auto socket = std::make_shared<base::UniqueFd>(std::move(*listener));
        base::spawn_detached("instance-knocks", [socket, on_knock = knock_handler(app)] {
            instance::serve(std::move(*socket), on_knock);
        });
    }

    desktop::install(app);

    if (auto window = app.window("main")) {
        if (auto restored = app.window_state().restore(*window, restored_kinds); !restored)
            base::write_diagnostic("window position not restored: " + restored.error().text);
        desktop::on_main_queue(app, [window = *window] { (void)placement::keep_on_screen(window); });
    }

    return supervision::start_backend(app, std::move(early), std::move(first_page_load),
                                      supervision::SupervisionTimings{},
                                      supervision::SupervisionHooks::defaults(commands::page_capability));
}

void on_run_event(const host::App& app, const host::RunEvent& event, const std::string& instance_id,
                  bool lock_held) {
    if (event.kind != host::RunEvent::Kind::Exit) return;
    if (lock_held) instance::release(instance_id);
    if (auto backend = app.try_state<supervision::ServerSupervisor>()) backend->stop();
    const auto guard = app.try_state<quit_guard::QuitGuard>();
    update::finish(app, guard && guard->restart.load());
}

// The application's parts. AppBuilder::build puts them together in its own
// order, whatever the order of the calls below:
//   1. each `manage` registration, in the order written (none reads another);
//   2. the handlers: page load, commands, menu events, window events, setup;
//   3. the window-state store;
//   4. window `main` on the launch page, so that its very first page load
//      already reaches on_page_load (its instant goes into the web UI's
//      address);
//   5. the menu builder, which must find Updates to hand it the update item
//      (it looks with try_state: without Updates the item would silently
//      never change).
// The setup hook runs later, at the main loop's ready event: it restores
// window `main`'s geometry (the store leaves `main` alone at creation for
// that), adds the launch page's capability, and starts supervision.
//
// To add a part: state that a handler or the menu builder reads is one more
// `manage` call, so that it exists before anything can run; each handler
// kind holds one handler (a second call replaces the first), so a new event
// goes into the existing handler; work that needs the window shown or the
// loop running goes into setup(). The dialog facility and the URL opener
// come with the framework (the opener adds no script to pages); the updater
// facility is made per check from the configuration and the bundle
// (update::updater), so neither is registered here.
host::AppBuilder assemble(std::shared_ptr<Handover> handover) {
    host::AppBuilder builder;
    host::WindowStateOptions state_options;
    state_options.flags = restored_kinds;
    state_options.skip_initial = {"main"};
    builder.window_state(std::move(state_options));
    builder.manage(update::Updates::create(handover->updater));
    builder.manage(std::make_shared<quit_guard::QuitGuard>());
    builder.manage(std::make_shared<menus::Memory>());
    builder.on_page_load(
        [first = handover->first_page_load](const host::Window&, const host::PageLoad& load) {
            on_page_load(*first, load);
        });
    builder.invoke_handler(
        [table = commands::commands_of(commands::app_commands())](const host::App& app, host::Invoke& call) {
            return host::run_command(table, app, call);
        });
    builder.menu([](const host::App& app) { return menus::build_menu(app); });
    builder.on_menu_event([](const host::App& app, const std::string& id) {
        menus::on_menu_event(app, id,
                             [](const host::App& a) { update::menu_clicked(a, quit_guard::quit_requested); });
    });
    builder.setup([handover](const host::App& app) {
        return setup(app, std::move(handover->early), std::move(handover->listener),
                     handover->first_page_load);
    });
    builder.on_window_event([crashes = std::make_shared<supervision::PageCrashes>()](
                                const host::App& app, const host::Window& window, host::WindowEvent& event) {
        on_window_event(app, window, event, *crashes);
    });
    return builder;
}

}  // namespace startup
