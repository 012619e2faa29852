// The shell's own delay from reading the server's port line to the start of
// the navigation to the web UI: the watcher's wake-up, the app URL, the `page`
// capability and the navigation request reaching the main loop. Repeated
// launches on the display-less backend, each with a real server process.

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <variant>

#include "bench_stats.h"
#include "config/app_context.h"
#include "host/builder.h"
#include "host/core.h"
#include "host/testing/test_backend.h"
#include "main/commands/capabilities.h"
#include "main/commands/ipc.h"
#include "main/supervision/supervision.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the first navigation reaches the backend.
class TimedBackend : public host::testing::TestBackend {
public:
    TimedBackend() {
        before_action = [this](const host::WindowAction& action) {
            if (!navigated_at && std::holds_alternative<host::Navigate>(action)) navigated_at = Clock::now();
        };
    }
    std::optional<Clock::time_point> navigated_at;
};

pid_t spawn_server() {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"/bin/sleep", "60", nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], nullptr, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    return pid;
}

std::optional<std::chrono::nanoseconds> one_launch() {
    auto owned = std::make_unique<TimedBackend>();
    TimedBackend* backend = owned.get();
    host::AppBuilder builder;
    auto app = builder.build(config::build_app_context(commands::app_manifest()), std::move(owned));
    if (!app) return std::nullopt;
    backend->pump();

    pid_t pid = spawn_server();
    auto [sender, receiver] = supervision::make_line_channel();
    supervision::SupervisionHooks hooks{[](std::string_view) {}, [](const host::App&) {},
                                        [](const host::App&, const std::string&) {},
                                        commands::page_capability};
    supervision::SupervisionTimings timings;
    timings.stop_grace = std::chrono::milliseconds(500);
    (void)start_backend(
        *app,
        supervision::Early{std::move(receiver),
                           supervision::Supervised{supervision::Child{pid, std::nullopt}, false}},
        std::make_shared<supervision::FirstPageLoad>(), timings, hooks);

    auto read_at = Clock::now();  // the stdout reader hands the line over now
    sender.send("8123");
    backend->pump_until([&] { return backend->navigated_at.has_value(); });
    std::optional<std::chrono::nanoseconds> delay;
    if (backend->navigated_at) delay = *backend->navigated_at - read_at;

    app->state<supervision::ServerSupervisor>().stop();
    host::CoreAccess::of(*app)->shutdown();
    return delay;
}

}  // namespace

int main(int argc, char** argv) {
    int launches = argc > 1 ? std::atoi(argv[1]) : 50;
    std::vector<std::chrono::nanoseconds> samples;
    for (int i = 0; i < launches; ++i)
        if (auto d = one_launch()) samples.push_back(*d);
    if (samples.empty()) {
        std::puts("no launch reached the navigation");
        return 1;
    }
    report("port line to navigation start", samples, 5.0);
    return 0;
}
