#pragma once

// Assembly of the application and the shell's four own handlers: setup,
// page load, window event and run event.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/io.h"
#include "host/builder.h"
#include "main/supervision/first_page_load.h"
#include "main/supervision/page_crash.h"
#include "main/supervision/server_start.h"
#include "update/settings.h"

namespace startup {

// What start-up hands to the application.
struct Handover {
    base::Result<supervision::Early> early = base::fail("");
    std::optional<base::UniqueFd> listener;  // when this launch holds the instance lock
    std::shared_ptr<supervision::FirstPageLoad> first_page_load =
        std::make_shared<supervision::FirstPageLoad>();
    std::string instance_id;
    bool lock_held = false;
    update::Config updater;  // as the executable's configuration gives it
};

// What the instance listener calls at each knock: brings window `main`
// forward on the main thread. The window work happens there; a knock that
// comes while one is still queued adds nothing, so a storm of knocks cannot
// fill the main loop's queue.
std::function<void()> knock_handler(const host::App& app);

// The handlers, each usable on its own.
void on_page_load(supervision::FirstPageLoad& first, const host::PageLoad& load);
void on_window_event(const host::App& app, const host::Window& window, host::WindowEvent& event,
                     supervision::PageCrashes& crashes);
base::Result<void> setup(const host::App& app, base::Result<supervision::Early> early,
                         std::optional<base::UniqueFd> listener,
                         std::shared_ptr<supervision::FirstPageLoad> first_page_load);
void on_run_event(const host::App& app, const host::RunEvent& event, const std::string& instance_id,
                  bool lock_held);

// Every registration, in order. The setup hook takes the handover's early
// result and listener (it runs once).
host::AppBuilder assemble(std::shared_ptr<Handover> handover);

}  // namespace startup
