/*
 * Builds the same two capabilities for window main, but takes the app-command permissions from the
 * command table instead of literals. launch gets every table entry whose callers include the
 * launch page. page gets the web UI's entries, placed between its fixed framework grants and the
 * set-title and progress-bar grants. A command added to the table with the right Callers flag is
 * granted here with no further change.
 */
#include "main/commands/capabilities.h"

#include <string>

#include "host/url.h"
#include "main/commands/ipc.h"

namespace commands {

namespace {

host::PermissionEntry entry(std::string id) { return host::PermissionEntry{std::move(id), {}, {}}; }

host::PermissionEntry url_scoped(std::string id, std::initializer_list<std::string> patterns) {
    host::PermissionEntry e = entry(std::move(id));
    for (const auto& p : patterns)
        e.allow.push_back(base::json::Value::object({{"url", base::json::Value::from_string(p)}}));
    return e;
}

// Every app command that `who` may call, in table order.
std::vector<host::PermissionEntry> app_grants(bool Callers::*who) {
    std::vector<host::PermissionEntry> out;
    for (const auto& c : app_commands())
        if (c.callers.*who) out.push_back(entry(c.command.permission));
    return out;
}

}  // namespace

host::Capability launch_capability() {
    host::Capability cap;
    cap.identifier = "launch";
    cap.windows = {"main"};
    cap.local = true;
    // A command whose Callers has launch_page false is left out, even if the launch page calls it.
    cap.permissions = app_grants(&Callers::launch_page);
    return cap;
}

host::Capability page_capability(std::string_view app_url) {
    host::Capability cap;
    cap.identifier = "page";
    cap.windows = {"main"};
    cap.local = false;
    cap.remote_origins = {host::origin_of(app_url)};
    cap.permissions = {
        entry("core:app:allow-version"),
        entry("core:window:allow-start-dragging"),
        entry("core:window:allow-internal-toggle-maximize"),
        entry("core:event:allow-listen"),
        entry("core:event:allow-unlisten"),
        url_scoped("opener:allow-open-url", {"https://*", "mailto:" + std::string(config::support_email)}),
        entry("dialog:allow-open"),
        entry("dialog:allow-save"),
    };
    // The web UI's table entries are moved in after the fixed grants and before the two window
    // grants, in table order.
    std::ranges::move(app_grants(&Callers::web_ui), std::back_inserter(cap.permissions));
    cap.permissions.push_back(entry("core:window:allow-set-title"));
    cap.permissions.push_back(entry("core:window:allow-set-progress-bar"));
    return cap;
}

}  // namespace commands
