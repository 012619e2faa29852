/*
 * Turns waitpid statuses into log text and exit-code checks. A signal is shown by its number and,
 * when the fixed table knows it, its name. A core dump is appended when the system reports one,
 * and any other status is shown raw.
 */
#include "main/supervision/exit_status.h"

#include <sys/wait.h>

#include <csignal>
#include <utility>

namespace supervision {

namespace {

// Linear search through a table of the classic Linux signals. Any other number, such as a
// real-time signal, gives nullptr, and status_text then prints only the number.
const char* signal_name(int sig) {
    // Named explicitly: the C library's descriptions are prose, not names.
    static constexpr std::pair<int, const char*> names[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"},
        {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},
        {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},
        {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"},
        {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},
    };
    for (auto [number, name] : names)
        if (number == sig) return name;
    return nullptr;
}

}  // namespace

std::string status_text(int wait_status) {
    // For example, a child that called exit(3) gives "exit status: 3".
    if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        int sig = WTERMSIG(wait_status);
        // For example, SIGSEGV with a core gives "signal: 11 (SIGSEGV) (core dumped)".
        std::string text = "signal: " + std::to_string(sig);
        if (const char* name = signal_name(sig)) text += std::string(" (") + name + ")";
        if (WCOREDUMP(wait_status)) text += " (core dumped)";
        return text;
    }
    // Stopped or continued children are never reaped; keep the raw value visible.
    return "unrecognized wait status: " + std::to_string(wait_status);
}

// A child ended by a signal never matches, even when `code` equals the signal number.
bool exited_with(int wait_status, int code) {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}

}  // namespace supervision
