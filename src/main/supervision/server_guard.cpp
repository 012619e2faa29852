#include "main/supervision/server_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

constexpr int grace_ticks = 50;  // of 100 ms: the 5 s of a stop at exit

// The guard's body. It runs in a child of a process that may have other
// threads, so it only makes async-signal-safe calls.
[[noreturn]] void guard(pid_t server, int read_end) {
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
    const timespec tick{0, 100'000'000};
    for (int i = 0; i < grace_ticks && ::kill(server, 0) == 0; ++i) ::nanosleep(&tick, nullptr);
    ::kill(-server, SIGKILL);
    ::_exit(0);
}

}  // namespace

bool guard_server_group(pid_t server) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // Forked twice, so that the guard is nobody's child to reap.
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::fork() == 0) guard(server, fds[0]);
        ::_exit(0);
    }
    ::close(fds[0]);
    if (middle < 0) {
        ::close(fds[1]);
        return false;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The write end stays open, close-on-exec, until the shell ends.
    return true;
}
