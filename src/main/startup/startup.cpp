/*
 * Holds the panic boundary of start-up. run_guarded turns a base::Panic into exit status 101.
 * build_context runs the builder on a joined pthread with an 8 MiB stack and catches every
 * exception there, so that none leaves the thread.
 */
#include "main/startup/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <source_location>

#include "base/panic.h"

namespace startup {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Every failure path in this file ends here, so all of them share status 101.
[[noreturn]] void end_with_101() {
    std::fflush(stderr);
    std::exit(101);
}

struct ContextJob {
    const std::function<host::AppConfig()>* build;
    std::optional<host::AppConfig> result;
};

void* build_entry(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    base::set_thread_name("app-context");
    // No exception may leave the start routine, since one that did would terminate the process; on
    // any throw result stays empty and build_context ends with 101.
    try {
        job->result = (*job->build)();
    } catch (const base::Panic&) {
        // Recorded and reported by the hook.
    } catch (const std::exception& e) {
        base::report_panic(e.what());
    } catch (...) {
        base::report_panic("panic");
    }
    return nullptr;
}

}  // namespace

int run_guarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (const base::Panic&) {
        end_with_101();
    }
}

host::AppConfig build_context(const std::function<host::AppConfig()>& build) {
    ContextJob job{&build, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, build_entry, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The panic is thrown and caught at once so that the hook records the spawn failure before
        // the process ends.
        try {
            base::panic("failed to spawn thread");
        } catch (const base::Panic&) {
        }
        end_with_101();
    }
    // The join is the only synchronisation: job lives on this stack, and result is read only after
    // the thread has ended.
    pthread_join(thread, nullptr);
    if (!job.result) end_with_101();
    return std::move(*job.result);
}

std::string instance_id() {
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string();
}

}  // namespace startup
