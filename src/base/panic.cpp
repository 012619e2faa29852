#include "base/panic.h"

#include <cxxabi.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace base {

namespace {

std::mutex hook_mutex;
PanicHook current_hook;  // empty: the default report

thread_local std::optional<std::string> thread_name;
// Static initialisation runs on the main thread.
const std::thread::id main_thread_id = std::this_thread::get_id();

void default_hook(const PanicInfo& info) {
    std::string report = "thread '" + current_thread_name() + "' panicked at " + info.file + ":" +
                         std::to_string(info.line) + ":" + std::to_string(info.column) + ":\n" +
                         info.message + "\n";
    // One write, so reports from two threads do not interleave.
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void set_thread_name(std::string name) { thread_name = std::move(name); }

std::string current_thread_name() {
    if (thread_name) return *thread_name;
    if (std::this_thread::get_id() == main_thread_id) return "main";
    return "unnamed";
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex);
    current_hook = std::move(hook);
}

void run_panic_hook(const PanicInfo& info) {
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = current_hook;
    }
    // Called outside the lock: a hook may itself replace the hook.
    if (hook) {
        hook(info);
    } else {
        default_hook(info);
    }
}

void panic(std::string message, std::source_location where) {
    PanicInfo info{std::move(message), where.file_name(), static_cast<unsigned>(where.line()),
                   static_cast<unsigned>(where.column())};
    run_panic_hook(info);
    throw Panic(std::move(info));
}

void spawn_detached(std::function<void()> body, std::source_location where) {
    auto entry = [body = std::move(body), where]() {
        const auto report = [&](std::string message) {
            run_panic_hook(PanicInfo{std::move(message), where.file_name(),
                                     static_cast<unsigned>(where.line()),
                                     static_cast<unsigned>(where.column())});
        };
        try {
            body();
        } catch (const Panic&) {
            // The hook already reported it; only this thread ends.
        } catch (abi::__forced_unwind&) {
            throw;  // thread cancellation must keep unwinding
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("unknown exception");
        }
    };
    try {
        std::thread(std::move(entry)).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
}

}  // namespace base
