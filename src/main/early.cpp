/*
 * Finds the bundled server beside the executable, starts it with posix_spawn in its own process
 * group with an adjusted environment and its standard output on a pipe, and reads that pipe on a
 * detached thread. spawn_early works out the program, its arguments, the crash folder and the
 * rotated server log, then hands them to spawn_server. spawn_server returns the receiving end of a
 * line channel together with the child's pid. The reader thread sends the server's first output
 * line through that channel and copies later lines to another descriptor.
 */
#include "main/early.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/panic.h"
#include "base/utf8.h"
#include "main/crash.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Formats both pipe2's errno and the code that posix_spawn returns.
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Retries after EINTR and resumes after a partial write; any other error drops the rest without a
// report, since these copies are best effort.
void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a failed copy is ignored
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The shell's environment without TALVENIX_DATA_DIR (the server picks its
// own) and with TALVENIX_SHELL_CRASH_DIR set to the crash directory.
std::vector<std::string> server_environment(const fs::path& crash_dir) {
    std::vector<std::string> env;
    // Both variables are dropped wherever they appear before the crash folder is appended, so the
    // child sees exactly one TALVENIX_SHELL_CRASH_DIR and no TALVENIX_DATA_DIR.
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // An entry without '=' gives npos here, so the whole entry counts as the name.
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "TALVENIX_DATA_DIR" || name == "TALVENIX_SHELL_CRASH_DIR") continue;
        env.emplace_back(entry);
    }
    env.push_back("TALVENIX_SHELL_CRASH_DIR=" + crash_dir.string());
    return env;
}

// The pointers point into `strings`, so those strings must stay alive and unchanged until
// posix_spawn has returned; the trailing null ends the array as exec expects.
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
    // A copy would destroy the same attribute and action objects twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::optional<fs::path> resource_dir_of(const fs::path& exe) {
    const fs::path macos = exe.parent_path();
    const fs::path contents = macos.parent_path();
    // Example: /opt/A.app/Contents/MacOS/shell gives /opt/A.app/Contents/Resources; any other
    // layout, or a path with an empty file name, gives none.
    if (exe.filename().empty() || macos.filename() != "MacOS" || contents.filename() != "Contents")
        return std::nullopt;
    return contents / "Resources";
}

EarlyResult spawn_server(ServerLaunch launch) {
    const std::string shown = base::utf8::lossy(launch.program.native());
    auto failed = [&](int err) { return std::unexpected("could not start " + shown + ": " + os_error(err)); };

    int pipe_fds[2];
    // Both ends are close-on-exec; the child still gets its standard output because dup2 clears
    // that flag on the copy it makes.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failed(errno);
    // Owned from here, so every early return closes both ends.
    UniqueFd read_end(pipe_fds[0]);
    UniqueFd write_end(pipe_fds[1]);

    SpawnSetup setup;
    // Its own process group, so that stopping it reaches its children too;
    // default signal dispositions and an empty mask whatever the shell uses.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // SIGPIPE is the one signal reset to its default action in the child, whatever the shell had
    // set for it.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);

    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
    // Without a log, the child keeps the standard error it inherits from the shell.
    if (launch.stderr_fd) posix_spawn_file_actions_adddup2(&setup.actions, launch.stderr_fd.get(), STDERR_FILENO);

    std::vector<std::string> argv_strings{launch.program.string()};
    argv_strings.insert(argv_strings.end(), launch.args.begin(), launch.args.end());
    auto argv = pointers(argv_strings);
    auto env_strings = server_environment(launch.crash_dir);
    auto envp = pointers(env_strings);

    pid_t pid = -1;
    // posix_spawn reports failure through its return value rather than errno, hence failed(rc)
    // here and failed(errno) after pipe2.
    const int rc = ::posix_spawn(&pid, launch.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) return failed(rc);
    // The server has its copies; the log and the write end close here.
    write_end.reset();
    launch.stderr_fd.reset();

    auto [sender, receiver] = make_line_channel();
    auto reader = std::make_shared<std::pair<UniqueFd, LineSender>>(std::move(read_end), std::move(sender));
    // The move-only descriptor and sender travel in a shared pair, so the lambda captures only a
    // copyable pointer; the thread is detached and nothing waits for it.
    base::spawn_detached([reader] { read_server_stdout(std::move(reader->first), std::move(reader->second)); });

    return Early{std::move(receiver), Supervised{Child{pid, std::nullopt}, false}};
}

EarlyResult spawn_early(const host::AppConfig& /*context*/) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const auto resources = ec ? std::nullopt : resource_dir_of(exe);
    // A failed link read and an executable outside a bundle layout give the same error.
    if (!resources) return std::unexpected(std::string("could not find the server: unknown path"));

    ServerLaunch launch;
    launch.program = *resources / "server" / "talvenix-server";
    launch.args = {"--frontend-dist", (*resources / "dist").string()};
    launch.crash_dir = crash::crash_dir();
    // A log that cannot be opened is reported on the shell's standard error, and the server still
    // starts.
    if (auto log = crash::open_server_log(launch.crash_dir, crash::server_log_limit)) {
        launch.stderr_fd = std::move(*log);
    } else {
        write_all(STDERR_FILENO, "talvenix: no server log: " + log.error().text + "\n");
    }
    return spawn_server(std::move(launch));
}

// The first complete line goes to first_line and later lines go to copy_fd. Example: reading
// "ready\r\nlisten 1\n" sends "ready" through the channel and writes "listen 1\n" to copy_fd.
void read_server_stdout(UniqueFd stdout_fd, LineSender first_line, int copy_fd) {
    constexpr std::size_t buffer_size = 8192;
    std::string pending;
    char buffer[buffer_size];
    bool first = true;
    bool eof = false;

    // Handles one complete line (without its line end). False: stop copying.
    auto take = [&](std::string line, bool ended) -> bool {
        // Only a line that ended with a newline loses a trailing CR; the unterminated tail at end
        // of input keeps it.
        if (ended && !line.empty() && line.back() == '\r') line.pop_back();
        const bool valid = base::utf8::valid(line);
        if (first) {
            first = false;
            if (valid) first_line.send(std::move(line));
            return true;  // an invalid first line is dropped, copying goes on
        }
        // After the first line, a single line that is not valid UTF-8 ends all copying, and the
        // descriptor is then closed below.
        if (!valid) return false;
        line += '\n';
        write_all(copy_fd, line);
        return true;
    };

    for (;;) {
        std::size_t nl;
        bool stop = false;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!take(std::move(line), true)) {
                stop = true;
                break;
            }
        }
        // Lines already buffered are handled before the next read, and before leaving at end of
        // input.
        if (stop || eof) break;
        const ssize_t n = ::read(stdout_fd.get(), buffer, buffer_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (first) {
                // The loop then reads again, and every later line is treated as a copied line.
                first = false;  // a failed first read counts as a dropped first line
                continue;
            }
            break;
        }
        if (n == 0) {
            eof = true;
            // A last line without a newline is still taken, with `ended` set to false.
            if (!pending.empty()) take(std::exchange(pending, {}), false);
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    stdout_fd.reset();
    // The sender is disconnected on every exit path, including when no first line was ever sent.
    first_line.disconnect();
}
