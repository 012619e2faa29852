/*
 * Runs on the watcher thread. watch_server waits up to port_wait for the server's first stdout
 * line and parses a port from it. With a port, run_with_port grants the page its capability,
 * publishes the port, opens the web UI, then polls each tick in watch_exit for the server's end.
 * Without one, run_without_port kills and reaps the server and either hands over to the
 * newer-catalogue mode or shows the stopped page. Once shutting_down is set,
 * ServerSupervisor::stop owns the server's end and the watcher backs off.
 */
#include "main/supervision/server_watcher.h"

#include <csignal>
#include <thread>
#include <variant>

#include "base/io.h"
#include "main/supervision/exit_status.h"
#include "main/supervision/port.h"
#include "main/supervision/server_process.h"

namespace supervision {

namespace {

// Polls every tick instead of blocking, so a set shutting_down flag is seen within one tick.
void watch_exit(Watch& w) {
    for (;;) {
        std::this_thread::sleep_for(w.server->timings.tick);
        if (w.server->shutting_down->load()) return;

        std::unique_lock supervised(w.server->supervised->mutex);
        // The supervised lock is held from the peek to the reap, so stop cannot signal or reap the
        // same child meanwhile.
        if (!peek_ended(w.server->supervised->value.child)) continue;
        // ServerSupervisor::stop may have begun while we peeked; it owns the end then.
        if (w.server->shutting_down->load()) return;

        {
            // Taken inside the supervised lock, keeping the order supervised before port; clearing
            // it makes current_port report none once the server died.
            std::lock_guard port(w.server->port->mutex);
            w.server->port->value.reset();
        }
        Supervised& s = w.server->supervised->value;
        if (!s.killed) signal_server(s.child, SIGKILL);
        s.killed = true;
        // No status from reap means no message and no crash record, but the stopped page is still
        // shown.
        if (auto status = reap(s.child)) {
            std::string message = "the server stopped (" + status_text(*status) + ")";
            base::write_diagnostic(message);
            w.hooks.record_server_exit(message);
        }
        show_stopped(w.window, w.launch_url, "running");
        return;
    }
}

// elapsed is the time since the first page load; it stays zero when none was recorded or the clock
// difference is not positive.
void run_with_port(Watch& w, std::uint16_t port) {
    std::chrono::nanoseconds elapsed{0};
    if (auto at = w.first_page_load ? w.first_page_load->get() : std::nullopt) {
        auto since = FirstPageLoad::Clock::now() - *at;
        if (since.count() > 0) elapsed = since;
    }
    std::string url = app_url(port, elapsed);

    // A refused capability is only reported; the UI still opens, without shell access.
    if (auto added = w.app.add_capability(w.hooks.page_capability(url)); !added)
        base::write_diagnostic("the page gets no shell access: " + added.error().text);
    {
        // Set before navigating, so the port is already known when the page at url starts loading.
        std::lock_guard lock(w.server->port->mutex);
        w.server->port->value = port;
    }
    (void)w.window.perform(host::Navigate{url});
    w.hooks.automatic_update_check(w.app);
    watch_exit(w);
}

// disconnected means stdout closed without a line; after a timeout or an unusable line the kill
// comes at once.
void run_without_port(Watch& w, bool disconnected) {
    std::optional<int> status;
    {
        std::lock_guard lock(w.server->supervised->mutex);
        Supervised& s = w.server->supervised->value;
        // A server that closed its stdout may be on its way out with a
        // meaningful code; give it a moment before the kill.
        if (disconnected) wait_for_end(s.child, w.server->timings.silent_grace, w.server->timings.tick);
        if (!s.killed) signal_server(s.child, SIGKILL);
        s.killed = true;
        status = reap_within(s.child, w.server->timings.reap_limit, w.server->timings.tick);
    }
    // Exit code 3 counts only if the child was reaped within reap_limit; otherwise this falls
    // through to the stopped page "start".
    if (status && exited_with(*status, 3)) {
        w.hooks.newer_catalog(w.app, w.launch_url);
        return;
    }
    w.hooks.record_server_exit("the server never reported a port");
    show_stopped(w.window, w.launch_url, "start");
}

}  // namespace

void watch_server(Watch w) {
    auto received = w.port_line.recv_timeout(w.server->timings.port_wait);
    std::optional<std::uint16_t> port;
    // An unparsable line, a timeout and a disconnect all leave port empty.
    if (auto* line = std::get_if<std::string>(&received)) port = parse_port(*line);
    bool disconnected = std::holds_alternative<LineReceiver::Disconnected>(received);

    // If stop has begun during the wait, the server's end is left to it entirely.
    if (w.server->shutting_down->load()) return;
    if (port) {
        run_with_port(w, *port);
    } else {
        run_without_port(w, disconnected);
    }
}

}  // namespace supervision
