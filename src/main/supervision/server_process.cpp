/*
 * Collects and signals the server process. peek_ended polls without reaping, leaving the status
 * for reap, which caches it in Child. Once a status is cached, peek_ended and reap report the
 * server as ended and signal_server sends nothing, since the pid may then name another process.
 */
#include "main/supervision/server_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace supervision {

bool peek_ended(const Child& child) {
    if (child.status) return true;
    siginfo_t info{};
    // When the child has not ended, WNOHANG leaves the zeroed info untouched, so si_signo stays 0;
    // that and a failing waitid both count as still running.
    if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_signo == SIGCHLD;
}

std::optional<int> reap(Child& child) {
    if (child.status) return child.status;
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(child.pid, &status, 0);
        // Only a return of this pid ends the loop. EINTR retries, and any other error, such as
        // ECHILD, returns none and leaves status unset.
        if (r == child.pid) break;
        if (r < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
    child.status = status;
    return status;
}

std::optional<int> reap_within(Child& child, std::chrono::milliseconds limit,
                               std::chrono::milliseconds tick) {
    if (!wait_for_end(child, limit, tick)) return std::nullopt;
    return reap(child);
}

void signal_server(const Child& child, int sig) {
    // kill(0) or kill(1) would reach our own group or every process we may signal.
    if (child.pid <= 1 || child.status) return;
    (void)::kill(-child.pid, sig);
    // Our child, not yet reaped: the pid is still the server's.
    if (::getpgid(child.pid) != child.pid) (void)::kill(child.pid, sig);
}

bool wait_for_end(const Child& child, std::chrono::milliseconds grace, std::chrono::milliseconds tick) {
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        if (peek_ended(child)) return true;
        // The peek comes before the deadline check, so a zero grace still reports a server that
        // has already ended.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(tick);
    }
}

}  // namespace supervision
