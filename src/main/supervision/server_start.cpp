#include "main/supervision/server_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "base/panic.h"
#include "base/spawn.h"
#include "base/utf8.h"
#include "main/supervision/server_guard.h"
#include "main/supervision/server_stdout.h"

namespace supervision {

base::Result<Early> spawn_server(ServerLaunch launch) {
    const std::string shown = base::utf8::lossy(launch.program.native());
    auto failed = [&](int err) {
        return base::fail("could not start " + shown + ": " + base::os_error(err));
    };

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failed(errno);
    base::UniqueFd read_end(pipe_fds[0]);
    base::UniqueFd write_end(pipe_fds[1]);

    base::Spawn spawn(launch.program.native(), launch.args);
    // The server picks its own data folder; it learns the crash folder only
    // when there is a usable one.
    spawn.unset_env("TALVENIX_DATA_DIR");
    spawn.unset_env("TALVENIX_SHELL_CRASH_DIR");
    if (launch.crash_dir) spawn.set_env("TALVENIX_SHELL_CRASH_DIR", launch.crash_dir->native());
    // An ignored SIGCHLD would make the kernel reap the server's children.
    spawn.default_signals({SIGPIPE, SIGCHLD});
    spawn.null_stream(STDIN_FILENO);
    spawn.dup_stream(write_end.get(), STDOUT_FILENO);
    if (launch.stderr_fd) spawn.dup_stream(launch.stderr_fd.get(), STDERR_FILENO);

    const auto pid = spawn.start();
    if (!pid) return failed(pid.error());
    // The server has its copies; the log and the write end close here.
    write_end.reset();
    launch.stderr_fd.reset();
    // Before the reader thread starts: the guard is forked from here.
    if (auto guarded = guard_server_group(*pid); !guarded)
        base::write_diagnostic("no server guard: " + guarded.error().text);

    auto [sender, receiver] = make_line_channel();
    auto reader =
        std::make_shared<std::pair<base::UniqueFd, LineSender>>(std::move(read_end), std::move(sender));
    base::spawn_detached("server-stdout", [reader] {
        read_server_stdout(std::move(reader->first), std::move(reader->second));
    });

    return Early{std::move(receiver), Supervised{Child{*pid, std::nullopt}, false}};
}

}  // namespace supervision
