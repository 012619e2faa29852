#pragma once

#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <thread>

namespace base {

// What a panic carries: the message and where it was raised.
struct PanicInfo {
    std::string message;
    std::string file;
    unsigned line = 0;
    unsigned column = 0;

    static PanicInfo at(std::string message, std::source_location where);
};

// Thrown by panic() after the hook ran; thread entry points catch it and end the thread.
struct Panic : std::exception {
    PanicInfo info;
    explicit Panic(PanicInfo i) : info(std::move(i)) {}
    const char* what() const noexcept override { return info.message.c_str(); }
};

// The hook runs on the panicking thread before unwinding. The default writes
// the report (write_panic_report) to standard error.
using PanicHook = std::function<void(const PanicInfo&)>;
void set_panic_hook(PanicHook hook);
void run_panic_hook(const PanicInfo& info);

// Runs the hook for a failure that is caught where it happens (an uncaught
// exception, a thread that could not start) and so does not unwind.
void report_panic(std::string message, std::source_location where = std::source_location::current());

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// "thread '<name>' panicked at file:line:column:\n<message>\n" on standard
// error in one write, so that reports from two threads do not interleave.
void write_panic_report(const PanicInfo& info);

// Starts a detached thread named `name` (set_thread_name) whose panics end
// only that thread. Any other exception escaping `body` goes to the hook
// (with its what() and the spawn site) and ends the thread. Panics with
// "failed to spawn thread" when the thread cannot be started.
void spawn_detached(std::string name, std::function<void()> body,
                    std::source_location where = std::source_location::current());

// Names the calling thread, for panic reports and for the system's tools
// (which take 15 bytes; a longer name is cut there for both).
void set_thread_name(std::string name);
// The name set here, else "main" on the main thread, else "unnamed".
std::string current_thread_name();

}  // namespace base
