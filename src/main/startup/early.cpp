#include "main/startup/early.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/panic.h"
#include "base/utf8.h"
#include "main/crash/crash.h"
#include "main/supervision/server_guard.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The shell's environment without TALVENIX_DATA_DIR (the server picks its
// own) and with TALVENIX_SHELL_CRASH_DIR set to the crash directory, when
// there is a usable one.
std::vector<std::string> server_environment(const std::optional<fs::path>& crash_dir) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "TALVENIX_DATA_DIR" || name == "TALVENIX_SHELL_CRASH_DIR") continue;
        env.emplace_back(entry);
    }
    if (crash_dir) env.push_back("TALVENIX_SHELL_CRASH_DIR=" + crash_dir->string());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::optional<fs::path> resource_dir_of(const fs::path& exe) {
    const fs::path macos = exe.parent_path();
    const fs::path contents = macos.parent_path();
    if (exe.filename().empty() || macos.filename() != "MacOS" || contents.filename() != "Contents")
        return std::nullopt;
    return contents / "Resources";
}

base::Result<Early> spawn_server(ServerLaunch launch) {
    const std::string shown = base::utf8::lossy(launch.program.native());
    auto failed = [&](int err) {
        return base::fail("could not start " + shown + ": " + base::os_error(err));
    };

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failed(errno);
    base::UniqueFd read_end(pipe_fds[0]);
    base::UniqueFd write_end(pipe_fds[1]);

    SpawnSetup setup;
    // Its own process group, so that stopping it reaches its children too;
    // default signal dispositions and an empty mask whatever the shell uses
    // (an ignored SIGCHLD would make the kernel reap the server's children).
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);

    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
    if (launch.stderr_fd)
        posix_spawn_file_actions_adddup2(&setup.actions, launch.stderr_fd.get(), STDERR_FILENO);
    // Only these three: a descriptor the launcher left inheritable must not
    // reach the server, nor whatever the server leaves behind.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    std::vector<std::string> argv_strings{launch.program.string()};
    argv_strings.insert(argv_strings.end(), launch.args.begin(), launch.args.end());
    auto argv = pointers(argv_strings);
    auto env_strings = server_environment(launch.crash_dir);
    auto envp = pointers(env_strings);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, launch.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) return failed(rc);
    // The server has its copies; the log and the write end close here.
    write_end.reset();
    launch.stderr_fd.reset();
    // Before the reader thread starts: the guard is forked from here.
    if (auto guarded = guard_server_group(pid); !guarded)
        base::write_diagnostic("no server guard: " + guarded.error().text);

    auto [sender, receiver] = make_line_channel();
    auto reader =
        std::make_shared<std::pair<base::UniqueFd, LineSender>>(std::move(read_end), std::move(sender));
    base::spawn_detached(
        [reader] { read_server_stdout(std::move(reader->first), std::move(reader->second)); });

    return Early{std::move(receiver), Supervised{Child{pid, std::nullopt}, false}};
}

base::Result<Early> spawn_early() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const auto resources = ec ? std::nullopt : resource_dir_of(exe);
    if (!resources) return base::fail("could not find the server: unknown path");

    ServerLaunch launch;
    launch.program = *resources / "server" / "talvenix-server";
    launch.args = {"--frontend-dist", (*resources / "dist").string()};
    // A crash folder that cannot be ours (a shared temporary folder taken by
    // someone else) gets no log, and the server is not pointed at it.
    const fs::path dir = crash::crash_dir();
    auto folder = crash::open_crash_dir(dir);
    auto log = folder ? crash::open_server_log(folder->get(), crash::server_log_limit)
                      : base::Result<base::UniqueFd>(std::unexpected(folder.error()));
    if (folder) launch.crash_dir = dir;
    if (log) {
        launch.stderr_fd = std::move(*log);
    } else {
        base::write_diagnostic("no server log: " + log.error().text);
    }
    return spawn_server(std::move(launch));
}

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Server lines are nearly always ASCII: eight bytes at a time, and the full
// UTF-8 check only for a line that has a byte above 0x7F.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return base::utf8::valid(text);
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) & 0x80) return base::utf8::valid(text);
    return true;
}

// Where to cut `text` at most `max` bytes in, so that a character that is
// split by the cut moves whole to the next piece.
std::size_t piece_end(std::string_view text, std::size_t max) {
    std::size_t cut = max;
    for (int k = 0; k < 3 && cut > 0 && is_continuation(text[cut]); ++k) --cut;
    return (cut == 0 || is_continuation(text[cut])) ? max : cut;
}

// Splits the server's stdout into lines: the first goes to the channel, the
// later ones are batched into `out` and written once per read, so a burst of
// short lines costs one write and a line in progress is never searched again.
class StdoutLines {
public:
    StdoutLines(LineSender& first_line, int copy_fd) : first_line_(first_line), copy_fd_(copy_fd) {}

    void feed(std::string_view chunk) {
        while (!chunk.empty()) {
            const auto* nl = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
            if (dropping_) {
                // The rest of a first line too long to be the port line.
                if (!nl) break;
                dropping_ = false;
                chunk.remove_prefix(static_cast<std::size_t>(nl - chunk.data()) + 1);
                continue;
            }
            if (!nl) {
                pending_.append(chunk);
                dropping_ = first_too_long();
                forward_pieces();
                break;
            }
            const std::size_t len = static_cast<std::size_t>(nl - chunk.data());
            if (pending_.empty()) {
                take(chunk.substr(0, len), true);
            } else {
                pending_.append(chunk.substr(0, len));
                if (!first_too_long()) {
                    forward_pieces();
                    take(pending_, true);
                }
                pending_.clear();
                // A long line's buffer is not kept for the short ones.
                if (pending_.capacity() > kept_capacity) pending_ = std::string();
            }
            chunk.remove_prefix(len + 1);
        }
        flush();
    }

    void first_read_failed() { first_ = false; }

    void end_of_stream() {
        if (!pending_.empty()) take(pending_, false);
        pending_.clear();
        flush();
    }

private:
    static constexpr std::size_t kept_capacity = 64 * 1024;

    // A first line beyond its limit is no port line: an empty text is sent
    // in its place, and what was read of it is let go.
    bool first_too_long() {
        if (!first_ || pending_.size() <= max_first_line) return false;
        first_ = false;
        first_line_.send(std::string());
        pending_ = std::string();
        return true;
    }

    // Whatever of a later line in progress goes beyond the limit leaves in
    // pieces; the first line is kept whole up to its own limit.
    void forward_pieces() {
        if (first_) return;
        while (pending_.size() > max_server_line) {
            const std::size_t cut = piece_end(pending_, max_server_line);
            take(std::string_view(pending_).substr(0, cut), false);
            pending_.erase(0, cut);
        }
    }

    void take(std::string_view line, bool ended) {
        if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool valid = valid_utf8(line);
        if (first_) {
            first_ = false;
            if (valid) first_line_.send(std::string(line));
            return;  // an invalid first line is dropped; copying goes on
        }
        // A later line is copied whatever it holds: stopping would leave the
        // server writing into a closed pipe.
        if (valid && line.size() > kept_capacity) {
            // A long line goes out as it is, not through a copy.
            flush();
            base::write_all(copy_fd_, line);
            out_ += '\n';
            return;
        }
        if (valid) {
            out_.append(line);
        } else {
            out_ += base::utf8::lossy(line);
        }
        out_ += '\n';
    }

    void flush() {
        if (out_.empty()) return;
        base::write_all(copy_fd_, out_);
        out_.clear();
        if (out_.capacity() > kept_capacity) out_ = std::string();
    }

    LineSender& first_line_;
    int copy_fd_;
    bool first_ = true;
    bool dropping_ = false;
    std::string pending_;
    std::string out_;
};

}  // namespace

void read_server_stdout(base::UniqueFd stdout_fd, LineSender first_line, int copy_fd) {
    StdoutLines lines(first_line, copy_fd);
    std::vector<char> buffer(64 * 1024);
    bool first_read = true;
    for (;;) {
        const ssize_t n = ::read(stdout_fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A failed first read counts as a dropped first line.
            if (!first_read) break;
            first_read = false;
            lines.first_read_failed();
            continue;
        }
        first_read = false;
        if (n == 0) {
            lines.end_of_stream();
            break;
        }
        lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    stdout_fd.reset();
    first_line.disconnect();
}
