#pragma once

// The early server start: the backend server is started before the
// application exists, so that its start overlaps the web view's.

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "main/supervision/server_start.h"

namespace startup {

// Contents/Resources of the bundle whose Contents/MacOS holds `exe`, or none.
std::optional<std::filesystem::path> resource_dir_of(const std::filesystem::path& exe);

// The whole early start: resource directory, server log, spawn_server. Fails
// with "could not find the server: unknown path" or as spawn_server does.
// Writes "talvenix: no server log: {error}" when the log cannot be opened.
base::Result<supervision::Early> spawn_early();

}  // namespace startup
