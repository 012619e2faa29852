#pragma once

// Steps of the program entry that are worth running (and testing) on their
// own: the panic boundary, the context build and the instance id.

#include <functional>
#include <string>

#include "host/config.h"

namespace startup {

// Runs `body`; a panic that reaches here ends the process with status 101
// (the panic hook has already written its record and report).
int run_guarded(const std::function<int()>& body);

// Builds the application context on its own thread with an 8 MiB stack and
// joins it. When the thread cannot be started or the build fails, the
// process ends with status 101.
host::AppConfig build_context(const std::function<host::AppConfig()>& build);

// The value of HOME as raw bytes; the empty text when unset.
std::string instance_id();

}  // namespace startup
