#pragma once

// Crash records and the server log. Nothing here stops the shell: record()
// drops its own failures, open_server_log() returns them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace crash {

// The size at which start-up rotates server.log (5 MiB).
inline constexpr std::uint64_t server_log_limit = 5'242'880;

// Writes a crash record for every panic (base::panic on any thread, and
// uncaught exceptions through std::set_terminate), then the usual report on
// standard error. Called once, before anything else in main.
void install_panic_hook();

// $XDG_STATE_HOME/talvenix, else $HOME/.local/state/talvenix, else
// talvenix-crash in the temporary folder. Not created here.
std::filesystem::path crash_dir();

// Creates `dir` (mode 0700, parents as usual) when missing and opens it. A
// link, something other than a folder, or a folder of another user is an
// error: the temporary folder is shared with every local user.
base::Result<base::UniqueFd> open_crash_dir(const std::filesystem::path& dir);

// Writes shell-crash-<ms>.json into crash_dir(). kind is "panic" or
// "server_exit"; location is "file:line:column" for a panic, none otherwise.
// Never fails towards the caller.
void record(std::string_view kind, std::string_view message,
            std::optional<std::string> location = std::nullopt);

// Same, into an explicit directory; gives the file written (tests, and the
// one place that does the work).
std::optional<std::filesystem::path> record_in(const std::filesystem::path& dir, std::string_view kind,
                                               std::string_view message,
                                               const std::optional<std::string>& location);

// The record's JSON text: two-space indentation, keys kind, message,
// location, app_version, at_unix in this order, no final newline.
std::string record_json(std::string_view kind, std::string_view message,
                        const std::optional<std::string>& location, std::uint64_t at_unix);

// Opens dir/server.log for appending (O_CLOEXEC), after renaming it to
// server.log.1 when it has reached `limit` bytes. Only a regular file is
// opened; a link or a FIFO in its place is an error.
base::Result<base::UniqueFd> open_server_log(const std::filesystem::path& dir, std::uint64_t limit);
// The same inside a crash folder already opened with open_crash_dir.
base::Result<base::UniqueFd> open_server_log(int folder, std::uint64_t limit);

}  // namespace crash
