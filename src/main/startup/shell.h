#pragma once

// The whole program: panic hook, application context, single instance, early
// server start, then the application and its event loop. The executable
// chooses the context, the updater settings and the backend.

#include <memory>

#include "host/backend.h"
#include "host/config.h"
#include "update/settings.h"

namespace startup {

using AppContext = host::AppConfig (*)();
using UpdaterConfig = update::Config (*)();
using MakeBackend = std::unique_ptr<host::Backend> (*)();

// Returns only when start-up ends early (another instance runs); otherwise the
// process ends inside.
int run_shell(AppContext app_context, UpdaterConfig updater_config, MakeBackend make_backend);

}  // namespace startup
