#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "host/config.h"

namespace host {

struct PermissionEntry {
    std::string id;
    std::vector<base::json::Value> allow;  // scope objects, e.g. {"url": "https://*"}
    std::vector<base::json::Value> deny;
};

struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;         // window labels
    bool local = false;                       // pages of the local app origin
    std::vector<std::string> remote_origins;  // URL patterns
    std::vector<PermissionEntry> permissions;
};

// The manifest of the framework's own commands (host/commands.h):
// "core:app:allow-version" for "app.version", ...
const std::vector<Permission>& framework_permissions();

// Where a call comes from, as the framework sees it (never what the page says).
struct Caller {
    std::string window;  // label
    std::string url;     // the web view's current URL
    bool local = false;  // the URL is at the local app origin
};

// A remote origin pattern without path, query or fragment matches any path,
// query and fragment of exactly that scheme, host and port.
bool origin_matches(std::string_view pattern, std::string_view url);
// `*` stands for any run of characters; everything else matches itself.
bool scope_pattern_matches(std::string_view pattern, std::string_view value);

// What the capabilities in force grant one caller for one command: the scope
// objects that come with the grant, tested once the arguments are read.
struct Grant {
    std::vector<base::json::Value> allow;
    std::vector<base::json::Value> deny;
};

// The permission check: ok when a capability in force covers the caller and
// grants the command, and none denies it. It needs no argument, so that a
// call is judged before its arguments are read. Refusal text:
// "Command {command} not allowed by ACL".
base::Result<Grant> check_grant(const std::vector<Capability>& in_force,
                                const std::vector<Permission>& app_permissions, const Caller& caller,
                                std::string_view command);
// The rest of the check for scoped commands: the scoped argument (`url` of
// "opener.open_url") must match an allowed scope object and no denied one.
// A URL holding white space or control characters matches none. Other
// commands pass. Same refusal text.
base::Result<void> check_scope(const Grant& grant, std::string_view command, const base::json::Value& args);

// Rejects capabilities naming a permission no manifest defines.
base::Result<void> validate(const Capability& cap, const std::vector<Permission>& app_permissions);

}  // namespace host
