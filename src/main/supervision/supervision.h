#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/app.h"
#include "host/capability.h"
#include "host/window.h"
#include "main/supervision/first_page_load.h"
#include "main/supervision/server_start.h"

namespace supervision {

// The supervised server, shared by the watcher and the exit handler.
struct SupervisedCell {
    std::mutex mutex;
    Supervised value;
};

// The server's reported port; none until it is known and again once it died.
struct PortCell {
    std::mutex mutex;
    std::optional<std::uint16_t> value;
};

struct SupervisionTimings {
    std::chrono::milliseconds port_wait{60'000};
    std::chrono::milliseconds tick{250};
    std::chrono::milliseconds silent_grace{2'000};  // stdout closed without a line
    std::chrono::milliseconds stop_grace{5'000};    // SIGTERM to SIGKILL at exit
    std::chrono::milliseconds reap_limit{3'000};    // SIGKILL to giving up on the server
};

// What the watcher hands to other modules. The defaults are the real ones.
struct SupervisionHooks {
    // A `server_exit` crash record with this message.
    std::function<void(std::string_view message)> record_server_exit;
    // The launch's automatic update check, once the port is known.
    std::function<void(const host::App&)> automatic_update_check;
    // Exit code 3 before any port: the updater's newer-catalogue mode.
    std::function<void(const host::App&, const std::string& launch_url)> newer_catalog;
    // The grants of the web UI at `app_url`, added once the port is known.
    std::function<host::Capability(std::string_view app_url)> page_capability;

    // The real hooks. The page's grants are the caller's: they are made from
    // the shell's command table, which sits above supervision.
    static SupervisionHooks defaults(std::function<host::Capability(std::string_view)> page_capability);
};

// App state, registered by start_backend when the early start succeeded.
// Lock order: `supervised` before `port`; only the watcher takes both.
struct ServerSupervisor {
    std::shared_ptr<SupervisedCell> supervised;
    std::shared_ptr<std::atomic<bool>> shutting_down;
    std::shared_ptr<PortCell> port;
    SupervisionTimings timings;

    // At exit: SIGTERM (and SIGCONT) to the server's group, up to stop_grace
    // for it to end, then SIGKILL to the group in any case, and reap, for
    // at most reap_limit: a server that cannot end does not hold the exit.
    // A server that left its group gets the same signals by its pid.
    // Nothing when the watcher has already killed it.
    void stop();

    // A copy of the reported port.
    std::optional<std::uint16_t> current_port() const;
};

// The page that stopped looks are made from: the launch page as window
// `main` showed it at setup. App state, registered by start_backend.
struct LaunchPage {
    std::string url;
};

// Registers LaunchPage, then ServerSupervisor, and starts the watcher; after a failed early start shows
// the stopped page "start" instead. Fails only when window `main`'s URL
// cannot be read.
base::Result<void> start_backend(const host::App& app, base::Result<Early> early,
                                 std::shared_ptr<const FirstPageLoad> first_page_load,
                                 SupervisionTimings timings, SupervisionHooks hooks);

// Navigates `window` to `launch_url` with the query "stopped=<stage>".
void show_stopped(const host::Window& window, std::string_view launch_url, std::string_view stage);

// A load of `failed_url` failed in `window`. While the window still shows
// the launch page (the web UI's first load failed), it shows the stopped
// page "start"; anywhere else the window keeps what it shows.
void show_failed_start(const host::App& app, const host::Window& window, std::string_view failed_url);

}  // namespace supervision
