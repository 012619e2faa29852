#pragma once

#include <functional>

#include "base/json.h"
#include "base/result.h"
#include "host/app.h"
#include "host/events.h"

// The updater's command bodies as the dispatcher calls them.
struct UpdateBodies {
    std::function<base::Result<base::json::Value>(const host::App&)> update_status;
    std::function<base::Result<void>(const host::App&)> check_for_updates;
    std::function<base::Result<void>(const host::App&)> restart_to_update;
    std::function<base::Result<void>(const host::App&)> retry_update;
    std::function<base::Result<void>(const host::App&)> open_download_page;

    // The updater's own bodies.
    static UpdateBodies updater();
};

// The application's IPC handler: answers the seven shell commands and gives
// false for any other name, which the framework then rejects as not found.
bool app_handler(const host::App& app, host::Invoke& call);
bool app_handler(const host::App& app, host::Invoke& call, const UpdateBodies& bodies);
