#include "main/supervision/server_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "base/io.h"

namespace supervision {

namespace {

constexpr int grace_ticks = 50;  // of 100 ms: the 5 s of a stop at exit

// The guard's body. It runs in a child of a process that may have other
// threads, so it only makes async-signal-safe calls.
[[noreturn]] void guard(pid_t server, int read_end) {
    ::prctl(PR_SET_NAME, guard_name, 0, 0, 0);
    if (::setpgid(0, server) != 0) ::_exit(0);
    // The terminal's Ctrl+C and a hang-up reach the shell's group, not this
    // one; the signals the guard itself sends to its group must not end it
    // before the SIGKILL.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Keep nothing of the shell's open but the pipe: not its lock, sockets
    // or the server's stdout.
    ::dup2(read_end, STDIN_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close_range(3, ~0U, 0);

    char byte;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
    ::kill(-server, SIGTERM);
    // A stopped server would sit on its SIGTERM for the whole grace.
    ::kill(-server, SIGCONT);
    const timespec tick{0, 100'000'000};
    for (int i = 0; i < grace_ticks && ::kill(server, 0) == 0; ++i) ::nanosleep(&tick, nullptr);
    ::kill(-server, SIGKILL);
    ::_exit(0);
}

}  // namespace

base::Result<void> guard_server_group(pid_t server) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::fail(base::os_error(errno));
    // Forked twice, so that the guard is nobody's child to reap. The middle
    // process tells by its exit status whether the guard started.
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t guard_pid = ::fork();
        if (guard_pid == 0) guard(server, fds[0]);
        ::_exit(guard_pid < 0 ? errno : 0);
    }
    const int fork_error = errno;
    ::close(fds[0]);
    int status = 0;
    if (middle >= 0) {
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const int err = middle < 0 ? fork_error : (WIFEXITED(status) ? WEXITSTATUS(status) : EINVAL);
    if (err != 0) {
        ::close(fds[1]);
        return base::fail(base::os_error(err));
    }
    // The write end stays open, close-on-exec, until the shell ends.
    return {};
}

}  // namespace supervision
