// How long a quit request holds the main thread: against the fixture server
// when it hangs on GET /api/activity (bounded by the 1.5 s budget) and when it
// is idle. Each sample is a fresh application, so no earlier approval helps.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_stats.h"
#include "config/app_context.h"
#include "host/builder.h"
#include "host/core.h"
#include "host/testing/test_backend.h"
#include "main/commands/ipc.h"
#include "main/quit_guard/quit_guard.h"
#include "main/supervision/port.h"
#include "main/supervision/supervision.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts tests/fixtures/server.py under python3 with TALVENIX_FIXTURE_ACTIVITY set to the given
// mode on top of the inherited environment. It reads the first line of the server's standard
// output as the port; port stays empty when the pipe cannot be made or that line does not parse.
struct FixtureServer {
    pid_t pid = -1;
    std::optional<std::uint16_t> port;

    explicit FixtureServer(const std::string& activity) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes into the pipe, and the child closes its copy of the
        // read end, so only the parent reads.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // A new process group led by the child, so that the destructor's kill(-pid) reaches the
        // server and anything it starts.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        std::string server = std::string(TALVENIX_SOURCE_DIR) + "/tests/fixtures/server.py";
        std::string mode = "TALVENIX_FIXTURE_ACTIVITY=" + activity;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(mode.data());
        env.push_back(nullptr);
        const char* argv[] = {"/usr/bin/env", "python3", server.c_str(), nullptr};
        posix_spawn(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), env.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // Closing the parent's write end lets read return 0 once the server exits without a
        // newline, instead of waiting for a writer that the parent itself would be.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        // Reading stops at the first newline or at end of file, so only the port line is consumed;
        // the rest of the output stays in the pipe.
        port = supervision::parse_port(line);
    }
    ~FixtureServer() {
        if (pid > 0) {
            // A negative pid signals the whole group; waitpid then reaps the child.
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Builds a fresh application with a QuitGuard, plus a ServerSupervisor whose port cell names the
// fixture, so that quit_requested has a server to ask. Only the quit_requested call is timed, not
// the build or the shutdown.
std::chrono::nanoseconds one_request(std::uint16_t port) {
    auto owned = std::make_unique<host::testing::TestBackend>();
    host::AppBuilder builder;
    builder.manage(std::make_shared<quit_guard::QuitGuard>());
    auto app = builder.build(config::build_app_context(commands::app_manifest()), std::move(owned));
    if (!app) std::exit(1);
    auto backend = std::make_shared<supervision::ServerSupervisor>();
    backend->supervised = std::make_shared<supervision::SupervisedCell>();
    backend->shutting_down = std::make_shared<std::atomic<bool>>(false);
    backend->port = std::make_shared<supervision::PortCell>();
    backend->port->value = port;
    app->manage<supervision::ServerSupervisor>(backend);

    auto start = Clock::now();
    (void)quit_guard::quit_requested(*app, false);
    auto took = Clock::now() - start;
    host::CoreAccess::of(*app)->shutdown();
    return took;
}

void measure(const char* what, const std::string& activity, int samples, double limit_ms) {
    FixtureServer server(activity);
    if (!server.port) {
        std::printf("%s: the fixture server reported no port\n", what);
        return;
    }
    std::vector<std::chrono::nanoseconds> times;
    // One server serves every sample of a case; only the application is new each time.
    for (int i = 0; i < samples; ++i) times.push_back(one_request(*server.port));
    report(what, times, limit_ms);
}

}  // namespace

int main() {
    measure("quit request, idle server", "", 50, 10.0);
    // Three samples only, because each may take the whole 1.5 s budget; the 1600 ms limit leaves
    // 100 ms above it.
    measure("quit request, hanging server", "hang", 3, 1600.0);
    return 0;
}
