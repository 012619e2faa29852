#pragma once

// The early server start: the backend server is started before the
// application exists, so that its start overlaps the web view's.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "main/startup/line_channel.h"

// The started server process. Its pid also names its process group.
struct Child {
    pid_t pid = -1;
    // waitpid()-style status (WIFEXITED, WEXITSTATUS, ...) once collected.
    std::optional<int> status;
};

// Dropping it neither signals nor waits for the server: the server is only
// ever stopped explicitly.
struct Supervised {
    Child child;
    bool killed = false;  // set once SIGKILL went to the group
};

struct Early {
    LineReceiver port_line;  // at most one text: the server's first stdout line
    Supervised supervised;
};

// The instant the first page load started; set once, read from any thread.
class FirstPageLoad {
public:
    using Clock = std::chrono::steady_clock;

    // Stores `at` unless an instant is already stored; true when stored.
    bool set_once(Clock::time_point at = Clock::now()) {
        std::int64_t expected = empty;
        const std::int64_t value = at.time_since_epoch().count();
        return ticks_.compare_exchange_strong(expected, value == empty ? value + 1 : value);
    }
    std::optional<Clock::time_point> get() const {
        const std::int64_t v = ticks_.load();
        if (v == empty) return std::nullopt;
        return Clock::time_point(Clock::duration(v));
    }
    // Whole milliseconds from the first page load until `now`; 0 when unset.
    std::uint64_t millis_since(Clock::time_point now = Clock::now()) const {
        const auto at = get();
        if (!at || now <= *at) return 0;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *at).count());
    }

private:
    static constexpr std::int64_t empty = INT64_MIN;
    std::atomic<std::int64_t> ticks_{empty};
};

// Contents/Resources of the bundle whose Contents/MacOS holds `exe`, or none.
std::optional<std::filesystem::path> resource_dir_of(const std::filesystem::path& exe);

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

// The whole early start: resource directory, server log, spawn_server. Fails
// with "could not find the server: unknown path" or as spawn_server does.
// Writes "talvenix: no server log: {error}" when the log cannot be opened.
base::Result<Early> spawn_early();

// The longest later line the stdout reader forwards whole; a longer one is
// forwarded in pieces of at most this many bytes.
inline constexpr std::size_t max_server_line = 1024 * 1024;

// The longest first line the reader hands over: the port line is read whole,
// whatever blanks surround the number. A longer one is no port line, and an
// empty text goes in its place; the rest of it is dropped.
inline constexpr std::size_t max_first_line = 16 * 1024 * 1024;

// The stdout reader's body: the first line goes to `first_line` (unless it
// is not valid UTF-8), each later line to `copy_fd` ending in "\n", invalid
// bytes replaced by U+FFFD. Stops at end of stream or a read error, and
// closes `stdout_fd`. Time and memory stay linear in what the server writes.
void read_server_stdout(base::UniqueFd stdout_fd, LineSender first_line, int copy_fd = 2);
