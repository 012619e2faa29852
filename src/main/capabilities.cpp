/*
 * Builds the two capabilities granted to window main. launch covers the local launch pages and
 * grants three update permissions. page covers the remote web UI, limited to the origin of
 * app_url, and grants framework window, event, dialog and opener permissions plus the page's own
 * update and menu permissions. Every permission id here is written out as a literal.
 */
#include "main/capabilities.h"

#include <string>

#include "host/url.h"

namespace {

// A permission granted with no scope: the entry's two list members are left empty.
host::PermissionEntry entry(std::string id) { return host::PermissionEntry{std::move(id), {}, {}}; }

// Each pattern becomes one object with a "url" key in allow, so the opener permission covers only
// URLs that match one of the patterns.
host::PermissionEntry url_scoped(std::string id, std::initializer_list<std::string> patterns) {
    host::PermissionEntry e = entry(std::move(id));
    for (const auto& p : patterns)
        e.allow.push_back(base::json::Value::object({{"url", base::json::Value::from_string(p)}}));
    return e;
}

}  // namespace

host::Capability launch_capability() {
    host::Capability cap;
    cap.identifier = "launch";
    cap.windows = {"main"};
    cap.local = true;
    cap.permissions = {entry("allow-restart-to-update"), entry("allow-retry-update"),
                       entry("allow-open-download-page")};
    return cap;
}

host::Capability page_capability(std::string_view app_url) {
    host::Capability cap;
    cap.identifier = "page";
    cap.windows = {"main"};
    cap.local = false;
    // Only app_url's origin is listed, so pages from any other origin loaded into main get none of
    // these permissions.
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
        entry("allow-update-ready"),
        entry("allow-update-status"),
        entry("allow-check-for-updates"),
        entry("allow-restart-to-update"),
        entry("allow-set-menu-state"),
        entry("core:window:allow-set-title"),
        entry("core:window:allow-set-progress-bar"),
    };
    return cap;
}
