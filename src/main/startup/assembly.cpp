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
            bring_forward(app);
        });
    };
}

void on_page_load(FirstPageLoad& first, const host::PageLoad& load) {
    if (load.kind == host::PageLoad::Kind::Started) first.set_once();
}

void on_window_event(const host::App& app, const host::Window& window, host::WindowEvent& event,
                     PageCrashes& crashes) {
    switch (event.kind) {
        case host::WindowEvent::Kind::LoadFailed:
            show_failed_start(app, window, event.url);
            break;
        case host::WindowEvent::Kind::PageCrashed:
            on_page_crashed(app, window, event, crashes);
            break;
        case host::WindowEvent::Kind::CloseRequested:
            if (!quit_requested(app, false)) event.prevent_close();
            break;
        default:
            break;
    }
}

base::Result<void> setup(const host::App& app, base::Result<Early> early,
                         std::optional<base::UniqueFd> listener,
                         std::shared_ptr<FirstPageLoad> first_page_load) {
    desktop::install_swipe_navigation(app);

    TRY(app.add_capability(launch_capability()));

    if (listener) {
        auto socket = std::make_shared<base::UniqueFd>(std::move(*listener));
        base::spawn_detached(
            [socket, on_knock = knock_handler(app)] { instance::serve(std::move(*socket), on_knock); });
    }

    desktop::install(app);

    if (auto window = app.window("main")) {
        if (auto restored = app.window_state().restore(*window, restored_kinds); !restored)
            base::write_diagnostic("window position not restored: " + restored.error().text);
        desktop::on_main_queue(app, [window = *window] { (void)keep_on_screen(window); });
    }

    return start_backend(app, std::move(early), std::move(first_page_load));
}

void on_run_event(const host::App& app, const host::RunEvent& event, const std::string& instance_id,
                  bool lock_held) {
    if (event.kind != host::RunEvent::Kind::Exit) return;
    if (lock_held) instance::release(instance_id);
    if (auto backend = app.try_state<ServerSupervisor>()) backend->stop();
    const auto guard = app.try_state<QuitGuard>();
    update::finish(app, guard && guard->restart.load());
}

host::AppBuilder assemble(std::shared_ptr<Handover> handover) {
    host::AppBuilder builder;
    // 1, 2: the dialog facility and the URL opener come with the framework;
    // the opener adds no script to pages.
    // 3: the window-state store keeps size, position and maximized state and
    // leaves window `main` for the setup hook to restore.
    host::WindowStateOptions state_options;
    state_options.flags = restored_kinds;
    state_options.skip_initial = {"main"};
    builder.window_state(std::move(state_options));
    // 4: the updater facility is made per cycle from the configuration's
    // updater section and the bundle (update::updater); nothing to register.
    builder.manage(update::Updates::create());  // 5
    builder.on_page_load(
        [first = handover->first_page_load](const host::Window&, const host::PageLoad& load) {
            on_page_load(*first, load);
        });                                             // 6
    builder.manage(std::make_shared<QuitGuard>());      // 7
    builder.manage(std::make_shared<menus::Memory>());  // 8
    builder.invoke_handler(
        [commands = commands_of(app_commands())](const host::App& app, host::Invoke& call) {
            return host::run_command(commands, app, call);
        });                                                              // 9
    builder.menu([](const host::App& app) { return build_menu(app); });  // 10
    builder.on_menu_event([](const host::App& app, const std::string& id) {
        menus::on_menu_event(app, id, [](const host::App& a) { update::menu_clicked(a, quit_requested); });
    });  // 11
    builder.setup([handover](const host::App& app) {
        return setup(app, std::move(handover->early), std::move(handover->listener),
                     handover->first_page_load);
    });  // 12
    builder.on_window_event([crashes = std::make_shared<PageCrashes>()](
                                const host::App& app, const host::Window& window, host::WindowEvent& event) {
        on_window_event(app, window, event, *crashes);
    });  // 13
    return builder;
}
