#pragma once

// Starting the server and handing it to supervision.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "main/supervision/line_channel.h"
#include "main/supervision/server_process.h"

namespace supervision {

// The started server as supervision takes it over.
struct Early {
    LineReceiver port_line;  // at most one text: the server's first stdout line
    Supervised supervised;
};

// What spawn_server needs; spawn_early fills it from the running bundle.
struct ServerLaunch {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> crash_dir;  // set as TALVENIX_SHELL_CRASH_DIR
    base::UniqueFd stderr_fd;                        // none: the shell's own standard error
};

// Starts the server (own process group, stdin /dev/null, stdout a pipe read
// by the stdout reader thread) and gives the Early record, or
// "could not start {path}: {error}".
base::Result<Early> spawn_server(ServerLaunch launch);

}  // namespace supervision
