#pragma once

// The whole program: panic hook, application context, single instance, early
// server start, then the application and its event loop. The executable
// chooses the context and the backend.

#include <memory>

#include "host/backend.h"
#include "host/config.h"

namespace startup {

using AppContext = host::AppConfig (*)();
using MakeBackend = std::unique_ptr<host::Backend> (*)();

// Returns only when start-up ends early (another instance runs); otherwise the
// process ends inside.
int run_shell(AppContext app_context, MakeBackend make_backend);

}  // namespace startup
