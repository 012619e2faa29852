/*
 * Raises and reports panics, and runs thread bodies so that a panic ends only their own thread.
 * panic() builds a PanicInfo from the call site, runs the installed hook (or the default
 * standard-error report when none is set) and then throws Panic. The hook is read from shared
 * state under a mutex, but it is called from a copy. spawn_detached names the new thread and
 * catches what escapes its body. Thread names live in a per-thread variable and are used in the
 * report.
 */
#include "base/panic.h"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "base/io.h"

namespace base {

namespace {

// What the system keeps of a thread's name, without the final NUL.
constexpr std::size_t max_thread_name = 15;

// Guards current_hook; set_panic_hook writes it and run_panic_hook only copies it out while
// holding the lock.
std::mutex hook_mutex;
PanicHook current_hook;  // empty: the default report

// Empty until set_thread_name runs on this thread; each thread has its own copy.
thread_local std::optional<std::string> thread_name;
// Static initialisation runs on the main thread.
const std::thread::id main_thread_id = std::this_thread::get_id();

}  // namespace

PanicInfo PanicInfo::at(std::string message, std::source_location where) {
    return PanicInfo{std::move(message), where.file_name(), static_cast<unsigned>(where.line()),
                     static_cast<unsigned>(where.column())};
}

void set_thread_name(std::string name) {
    // Cut to the same 15 bytes the system keeps, so the report and the system's tools show the
    // same name; a 20-byte name keeps its first 15 bytes.
    if (name.size() > max_thread_name) name.resize(max_thread_name);
    (void)::pthread_setname_np(::pthread_self(), name.c_str());
    thread_name = std::move(name);
}

std::string current_thread_name() {
    if (thread_name) return *thread_name;
    if (std::this_thread::get_id() == main_thread_id) return "main";
    return "unnamed";
}

void write_panic_report(const PanicInfo& info) {
    const std::string report = "thread '" + current_thread_name() + "' panicked at " + info.file + ":" +
                               std::to_string(info.line) + ":" + std::to_string(info.column) + ":\n" +
                               info.message + "\n";
    (void)write_all(STDERR_FILENO, report);
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex);
    current_hook = std::move(hook);
}

void run_panic_hook(const PanicInfo& info) {
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex);
        // Calling a copy means a set_panic_hook on another thread cannot destroy the function
        // while it runs.
        hook = current_hook;
    }
    // Called outside the lock: a hook may itself replace the hook.
    if (hook) {
        hook(info);
    } else {
        write_panic_report(info);
    }
}

void report_panic(std::string message, std::source_location where) {
    run_panic_hook(PanicInfo::at(std::move(message), where));
}

void panic(std::string message, std::source_location where) {
    PanicInfo info = PanicInfo::at(std::move(message), where);
    run_panic_hook(info);
    // The hook has already run at this point, so the report is written even when a caller catches
    // the Panic.
    throw Panic(std::move(info));
}

void spawn_detached(std::string name, std::function<void()> body, std::source_location where) {
    // `where` is the spawn site, not a place inside `body`, so reports of stray exceptions point
    // at the spawn_detached call.
    auto entry = [name = std::move(name), body = std::move(body), where]() mutable {
        set_thread_name(std::move(name));
        try {
            body();
        } catch (const Panic&) {
            // The hook already reported it; only this thread ends.
        } catch (abi::__forced_unwind&) {
            throw;  // thread cancellation must keep unwinding
        } catch (const std::exception& e) {
            // Any other exception is reported like a panic; the thread still ends, because nothing
            // is rethrown.
            report_panic(e.what(), where);
        } catch (...) {
            report_panic("unknown exception", where);
        }
    };
    try {
        // The std::thread constructor throws std::system_error when no thread can be started; that
        // becomes a panic on the calling thread.
        std::thread(std::move(entry)).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
}

}  // namespace base
