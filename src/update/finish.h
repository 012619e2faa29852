#pragma once

// The exit step: install a ready update after any quit and, after a restart
// to update, start the bundle again once this process has ended.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace host {
class App;
}

namespace update {

// Waits for the process named by $1 to end, sets each "--env NAME=VALUE"
// pair, then starts the shell of the bundle given last. Everything variable
// arrives as positional arguments; the script itself is fixed.
inline constexpr std::string_view relaunch_script =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; shift; "
    "while [ \"$1\" = --env ]; do export \"$2\"; shift 2; done; "
    "exec \"$1/Contents/MacOS/talvenix\"";

// /bin/sh's arguments: "-c", the script, "sh", pid, ["--env", "HOME=..."]
// when HOME is set (also empty), ["--env", "TALVENIX_UPDATE_FAILED=1"] after
// a failed install, and the bundle path.
std::vector<std::string> relaunch_args(pid_t pid, const std::optional<std::string>& home, bool install_failed,
                                       const std::filesystem::path& bundle);

// Starts /bin/sh with `args`, detached: null standard streams, no other
// inherited descriptors, a process group of its own, and this process's
// environment without TALVENIX_UPDATE_FAILED (the pair above decides it).
// Never waited for.
base::Result<pid_t> start_relauncher(const std::vector<std::string>& args);

// At the exit event, on the main thread. `relaunch` is the quit guard's
// restart flag.
void finish(const host::App& app, bool relaunch);
// The same, waiting for `pid` to end before the relaunch.
void finish(const host::App& app, bool relaunch, pid_t pid);

}  // namespace update
