#pragma once

// The entry points through which the rest of the shell drives the updater:
// five IPC command bodies, the app menu's check-updates item and the
// newer-catalogue mode that the backend watcher starts.

#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace host {
class App;
}

namespace update {

// The quit guard, asked for a restart: true when the quit may go ahead now.
using QuitRequest = std::function<bool(const host::App& app, bool restart)>;

base::Result<base::json::Value> update_status(const host::App& app);
base::Result<void> check_for_updates(const host::App& app);
// Fails with "no update is ready"; otherwise asks the guard and exits with 0
// when it agrees.
base::Result<void> restart_to_update(const host::App& app, const QuitRequest& quit_requested);
base::Result<void> retry_update(const host::App& app);
// Opens `url` (the product's download page) in the default browser.
base::Result<void> open_download_page(const host::App& app, const std::string& url);

void menu_clicked(const host::App& app, const QuitRequest& quit_requested);

// The server asked for a newer version before reporting a port: the launch
// page at `launch_url` follows the update from now on.
void newer_catalog(const host::App& app, const std::string& launch_url);

// The launch's automatic check, after the port is known: only for an
// installable copy with a public key whose previous install did not fail.
void automatic_check(const host::App& app);

}  // namespace update
