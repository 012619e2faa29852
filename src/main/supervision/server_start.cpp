#include "main/supervision/server_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "base/panic.h"
#include "base/utf8.h"
#include "main/supervision/server_guard.h"
#include "main/supervision/server_stdout.h"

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
