#include "main/capabilities.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "main/ipc.h"

namespace {

host::PermissionEntry entry(std::string id) { return host::PermissionEntry{std::move(id), {}, {}}; }

host::PermissionEntry url_scoped(std::string id, std::initializer_list<std::string> patterns) {
    host::PermissionEntry e = entry(std::move(id));
    for (const auto& p : patterns)
        e.allow.push_back(base::json::Value::object({{"url", base::json::Value::from_string(p)}}));
    return e;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

}  // namespace

std::string url_origin(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    std::string scheme = lower(url.substr(0, sep));
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    std::string origin = scheme + "://" + lower(host);
    // Leading zeros do not make another port.
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    if (!port.empty() && port != default_port(scheme)) origin += ":" + std::string(port);
    return origin;
}

namespace {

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
    cap.permissions = app_grants(&Callers::launch_page);
    return cap;
}

host::Capability page_capability(std::string_view app_url) {
    host::Capability cap;
    cap.identifier = "page";
    cap.windows = {"main"};
    cap.local = false;
    cap.remote_origins = {url_origin(app_url)};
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
    std::ranges::move(app_grants(&Callers::web_ui), std::back_inserter(cap.permissions));
    cap.permissions.push_back(entry("core:window:allow-set-title"));
    cap.permissions.push_back(entry("core:window:allow-set-progress-bar"));
    return cap;
}
