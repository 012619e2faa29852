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
};

// Thrown by panic() after the hook ran; thread entry points catch it and end the thread.
struct Panic : std::exception {
    PanicInfo info;
    explicit Panic(PanicInfo i) : info(std::move(i)) {}
    const char* what() const noexcept override { return info.message.c_str(); }
};

// The hook runs on the panicking thread before unwinding. The default writes
// "thread '<name>' panicked at file:line:column:\n<message>" to standard error.
using PanicHook = std::function<void(const PanicInfo&)>;
void set_panic_hook(PanicHook hook);
void run_panic_hook(const PanicInfo& info);

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// Starts a detached thread whose panics end only that thread. Any other
// exception escaping `body` goes to the hook (with its what() and the spawn
// site) and ends the thread. Panics with "failed to spawn thread" when the
// thread cannot be started.
void spawn_detached(std::function<void()> body, std::source_location where = std::source_location::current());

// The name the default hook reports for the calling thread: the one set here,
// else "main" on the main thread, else "unnamed".
void set_thread_name(std::string name);
std::string current_thread_name();

}  // namespace base
