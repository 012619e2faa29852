/*
 * Runs the program from entry to application on the main thread: repair_inherited_state, the panic
 * hook, the context built on its own thread, then the single-instance claim, spawn_early and the
 * application, all handed over through one Handover. run_guarded turns any panic inside into exit
 * status 101. The only normal return is 0, when another instance holds the lock.
 */
#include "main/startup/shell.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/io.h"
#include "base/panic.h"
#include "main/crash/crash.h"
#include "main/startup/assembly.h"
#include "main/startup/early.h"
#include "main/startup/inherited.h"
#include "main/startup/instance.h"
#include "main/startup/startup.h"

namespace startup {

namespace {

// Builds the application on the backend and runs it; never returns.
[[noreturn]] void run_application(host::AppConfig context, Handover handover, MakeBackend make_backend) {
    // The assembly gets the shared handover, while the run-event callback copies out only the
    // instance id and the lock flag.
    auto shared = std::make_shared<Handover>(std::move(handover));
    host::AppBuilder builder = assemble(shared);
    auto app = builder.build(std::move(context), make_backend());
    if (!app) base::panic("error while building talvenix: " + app.error().text);
    host::run(*app, [id = shared->instance_id, held = shared->lock_held](
                        const host::App& a, const host::RunEvent& e) { on_run_event(a, e, id, held); });
    // The real toolkit ends the process itself; never fall out of main.
    std::_Exit(0);
}

}  // namespace

int run_shell(AppContext app_context, UpdaterConfig updater_config, MakeBackend make_backend) {
    repair_inherited_state();
    crash::install_panic_hook();
    return run_guarded([&] {
        host::AppConfig context = build_context(app_context);

        Handover handover;
        handover.updater = updater_config();
        handover.instance_id = instance_id();
        auto claim = instance::claim(handover.instance_id);
        if (!claim) {
            // A failed claim does not stop start-up: the shell runs without the lock, and
            // lock_held stays false for the run-event handler.
            base::write_diagnostic("no single-instance lock: " + claim.error().text);
        } else if (!claim->has_value()) {
            return 0;  // another instance runs and has been knocked
        } else {
            // Only this branch sets lock_held, which on_run_event later receives together with the
            // instance id.
            handover.listener = std::move(*claim);
            handover.lock_held = true;
        }

        handover.early = spawn_early();
        handover.first_page_load = std::make_shared<supervision::FirstPageLoad>();
        run_application(std::move(context), std::move(handover), make_backend);
    });
}

}  // namespace startup
