/*
 * Connects the early-started server to the app. start_backend registers LaunchPage and a
 * ServerSupervisor whose cells it shares with a detached watcher thread, or, when the start
 * failed, records the error and shows the stopped page. ServerSupervisor::stop ends the server at
 * exit under the supervised lock, setting shutting_down first so the watcher leaves the end to it.
 * show_stopped and show_failed_start both lead the window to the launch page with a "stopped"
 * query.
 */
#include "main/supervision/supervision.h"

#include <csignal>

#include "base/io.h"
#include "base/panic.h"
#include "base/text.h"
#include "host/url.h"
#include "main/crash/crash.h"
#include "main/supervision/port.h"
#include "main/supervision/server_process.h"
#include "main/supervision/server_watcher.h"
#include "update/commands.h"

namespace supervision {

SupervisionHooks SupervisionHooks::defaults(
    std::function<host::Capability(std::string_view)> page_capability) {
    // Positional, in the field order of SupervisionHooks: exit record, update check, newer
    // catalogue, page capability.
    return SupervisionHooks{
        [](std::string_view message) { crash::record("server_exit", message); },
        update::automatic_check,
        update::newer_catalog,
        std::move(page_capability),
    };
}

void show_stopped(const host::Window& window, std::string_view launch_url, std::string_view stage) {
    (void)window.perform(host::Navigate{with_query(launch_url, "stopped=" + std::string(stage))});
}

namespace {

// Compares the first six bytes without case, so "ABOUT:blank" counts; a shorter URL is compared
// whole and fails.
bool is_about(std::string_view url) { return base::ascii_lower(url.substr(0, 6)) == "about:"; }

}  // namespace

void show_failed_start(const host::App& app, const host::Window& window, std::string_view failed_url) {
    const std::string local = app.local_root_url();
    // The launch page's own loads never lead to another.
    if (host::same_origin(failed_url, local)) return;
    const auto current = window.url();
    if (!current) return;
    // A blank or about: window goes to the local root with stopped=start; a window on the local
    // origin keeps its own URL plus the query.
    const bool blank = current->empty() || is_about(*current);
    if (blank || host::same_origin(*current, local)) show_stopped(window, blank ? local : *current, "start");
}

base::Result<void> start_backend(const host::App& app, base::Result<Early> early,
                                 std::shared_ptr<const FirstPageLoad> first_page_load,
                                 SupervisionTimings timings, SupervisionHooks hooks) {
    auto window = app.window("main");
    if (!window) base::panic("window `main` is configured and must exist");
    // The only error returned; every later failure is shown on the page instead.
    const std::string current = TRY(window->url());
    std::string launch_url = is_about(current) ? app.local_root_url() : current;
    app.manage(std::make_shared<LaunchPage>(LaunchPage{launch_url}));

    // On a failed start no ServerSupervisor is registered and no watcher thread starts.
    if (!early) {
        base::write_diagnostic(early.error().text);
        hooks.record_server_exit(early.error().text);
        show_stopped(*window, launch_url, "start");
        return {};
    }

    auto backend = std::make_shared<ServerSupervisor>();
    backend->supervised = std::make_shared<SupervisedCell>();
    backend->supervised->value = early->supervised;
    backend->shutting_down = std::make_shared<std::atomic<bool>>(false);
    backend->port = std::make_shared<PortCell>();
    backend->timings = timings;
    app.manage<ServerSupervisor>(backend);

    // The Watch and backend hold the same cells by shared pointer, so the watcher and stop see one
    // supervised child and one port.
    auto watch =
        std::make_shared<Watch>(Watch{app, *window, std::move(early->port_line), std::move(launch_url),
                                      std::move(first_page_load), backend, std::move(hooks)});
    base::spawn_detached("server-watcher", [watch] { watch_server(std::move(*watch)); });
    return {};
}

void ServerSupervisor::stop() {
    // Stored before taking the lock, so a watcher that saw the end rechecks the flag under the
    // lock and backs off.
    shutting_down->store(true);
    std::lock_guard lock(supervised->mutex);
    Supervised& s = supervised->value;
    // The watcher already killed and reaped it; signalling again is not needed.
    if (s.killed) return;
    signal_server(s.child, SIGTERM);
    // A stopped server would sit on its SIGTERM for the whole grace.
    signal_server(s.child, SIGCONT);
    wait_for_end(s.child, timings.stop_grace, timings.tick);
    // Also when the server has ended: whatever it left in its group goes too.
    signal_server(s.child, SIGKILL);
    s.killed = true;
    // reap_limit is in milliseconds and divided as an integer: 3000 prints "3 s", 2500 would print
    // "2 s".
    if (!reap_within(s.child, timings.reap_limit, timings.tick))
        base::write_diagnostic("the server (pid " + std::to_string(s.child.pid) + ") did not end within " +
                               std::to_string(timings.reap_limit.count() / 1000) +
                               " s of SIGKILL; exiting without it");
}

std::optional<std::uint16_t> ServerSupervisor::current_port() const {
    std::lock_guard lock(port->mutex);
    return port->value;
}

}  // namespace supervision
