/*
 * Turns IPC commands, the menu item and the backend's newer-catalogue event into update cycles on
 * the shared Updates state. Starting paths go through begin_check, then refresh, then the spawned
 * cycle thread. A restart hands the decision to the quit guard.
 */
#include "update/commands.h"

#include "host/app.h"
#include "update/check.h"
#include "update/status.h"
#include "update/updates.h"

namespace update {

namespace {

// Every start goes the same way: only the caller that moved Idle to
// Checking refreshes and starts the cycle.
void start_check(const host::App& app, Updates& updates, bool report, bool alert) {
    if (!begin_check(updates, report, alert)) return;
    updates.refresh(app);
    spawn_check(app);
}

void restart(const host::App& app, const QuitRequest& quit_requested) {
    // true asks the guard for a restart; the app exits with 0 only when the guard agrees,
    // otherwise it keeps running.
    if (quit_requested(app, true)) app.exit(0);
}

}  // namespace

base::Result<base::json::Value> update_status(const host::App& app) {
    return app.state<Updates>().status().to_json();
}

base::Result<void> check_for_updates(const host::App& app) {
    Updates& updates = app.state<Updates>();
    // A copy that cannot be installed returns success without starting a check.
    if (updates.installable()) start_check(app, updates, true, false);
    return {};
}

base::Result<void> restart_to_update(const host::App& app, const QuitRequest& quit_requested) {
    if (!app.state<Updates>().is_ready()) return base::fail("no update is ready");
    restart(app, quit_requested);
    return {};
}

base::Result<void> retry_update(const host::App& app) {
    Updates& updates = app.state<Updates>();
    bool shown = false;
    {
        auto state = updates.lock();
        // The flag is copied out so that the lock is released before start_check runs.
        shown = state->newer_catalog_shown;
    }
    if (shown && updates.installable()) start_check(app, updates, false, false);
    return {};
}

base::Result<void> open_download_page(const host::App& app, const std::string& url) {
    if (auto opened = app.open_url(url); !opened)
        return base::fail("could not open " + url + ": " + opened.error().text);
    return {};
}

void menu_clicked(const host::App& app, const QuitRequest& quit_requested) {
    Updates& updates = app.state<Updates>();
    // A ready update comes first: the click restarts instead of checking again.
    if (updates.is_ready()) {
        restart(app, quit_requested);
        return;
    }
    if (!updates.installable()) {
        alert(app, Answer::ReadOnly);
        return;
    }
    start_check(app, updates, true, true);
}

void newer_catalog(const host::App& app, const std::string& launch_url) {
    Updates& updates = app.state<Updates>();
    updates.set_launch_url(launch_url);
    {
        auto state = updates.lock();
        state->newer_catalog_shown = true;
        if (!updates.installable()) {
            // The page word is set only for read-only or failed-install copies; otherwise it is
            // left for the cycle to set.
            state->page_state = PageWord::ReadOnly;
        } else if (updates.update_failed()) {
            state->page_state = PageWord::InstallFailed;
        }
    }
    if (updates.installable() && !updates.update_failed()) {
        const bool started = begin_check(updates, false, false);
        // Unlike start_check, this refreshes even when begin_check lost, so the page word changed
        // above is published.
        updates.refresh(app);
        if (started) spawn_check(app);
        return;
    }
    updates.refresh(app);
}

void automatic_check(const host::App& app) {
    Updates& updates = app.state<Updates>();
    if (!updates.installable() || !has_pubkey(app) || updates.update_failed()) return;
    start_check(app, updates, false, false);
}

}  // namespace update
