#include "host/capability.h"

#include <algorithm>

#include "base/utf8.h"
#include "host/commands.h"
#include "host/url.h"

namespace host {
namespace {

// Commands that take a scope, and the argument whose value the scope tests.
struct ScopedCommand {
    std::string_view command;
    std::string_view key;
};
constexpr ScopedCommand scoped_commands[] = {{"opener.open_url", "url"}};

std::optional<std::string_view> scope_key(std::string_view command) {
    for (const auto& s : scoped_commands) {
        if (s.command == command) return s.key;
    }
    return std::nullopt;
}

bool names(const std::vector<std::string>& list, std::string_view item) {
    return std::ranges::find(list, item) != list.end();
}

// Permission ids that allow, and that deny, `command` in a manifest.
void collect(const std::vector<Permission>& manifest, std::string_view command,
             std::vector<std::string>& allow, std::vector<std::string>& deny) {
    for (const auto& p : manifest) {
        if (names(p.commands, command)) allow.push_back(p.id);
        if (names(p.denied, command)) deny.push_back(p.id);
    }
}

bool covers(const Capability& cap, const Caller& caller) {
    if (!names(cap.windows, caller.window)) return false;
    if (caller.local && cap.local) return true;
    return std::ranges::any_of(cap.remote_origins,
                               [&](const std::string& p) { return origin_matches(p, caller.url); });
}

// A scope object matches when its `key` holds a pattern matching `value`;
// one without that key, or with a non-string there, matches nothing.
bool scope_matches(const base::json::Value& scope, std::string_view key, std::string_view value) {
    if (!scope.is_object()) return false;
    const auto* pattern = scope.find(key);
    return pattern && pattern->is_string() && scope_pattern_matches(pattern->text, value);
}

std::unexpected<base::Error> refused(std::string_view command) {
    return base::fail("Command " + std::string(command) + " not allowed by ACL");
}

// No control character and no white space, ASCII or Unicode (UTF-8 text).
bool plain_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = base::utf8::decode(text, i);
        if (base::utf8::is_control(c) || base::utf8::is_space(c)) return false;
    }
    return true;
}

bool known_permission(const std::string& id, const std::vector<Permission>& app_permissions) {
    auto has = [&](const std::vector<Permission>& m) {
        return std::ranges::any_of(m, [&](const Permission& p) { return p.id == id; });
    };
    return has(framework_permissions()) || has(app_permissions);
}

}  // namespace

const std::vector<Permission>& framework_permissions() {
    static const std::vector<Permission> table = manifest(framework_commands());
    return table;
}

bool origin_matches(std::string_view pattern, std::string_view url) {
    const auto p = parse_url(pattern);
    const auto u = parse_url(url);
    if (!p || !u || !p->has_authority || !u->has_authority) return false;
    if (p->scheme != u->scheme || p->host != u->host || p->port != u->port) return false;
    // A pattern path other than "" or "/" names one path (with `*` runs);
    // query and fragment, when the pattern gives them, must be equal.
    if (!p->path.empty() && p->path != "/" && !scope_pattern_matches(p->path, u->path)) return false;
    if (p->query && !p->query->empty() && p->query != u->query) return false;
    if (p->fragment && !p->fragment->empty() && p->fragment != u->fragment) return false;
    return true;
}

bool scope_pattern_matches(std::string_view pattern, std::string_view value) {
    // Iterative glob with one backtrack point: linear in practice, no recursion.
    std::size_t p = 0, v = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (v < value.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = v;
        } else if (p < pattern.size() && pattern[p] == value[v]) {
            ++p;
            ++v;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            v = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

base::Result<Grant> check_grant(const std::vector<Capability>& in_force,
                                const std::vector<Permission>& app_permissions, const Caller& caller,
                                std::string_view command) {
    std::vector<std::string> allow_ids, deny_ids;
    collect(framework_permissions(), command, allow_ids, deny_ids);
    collect(app_permissions, command, allow_ids, deny_ids);

    bool granted = false;
    Grant grant;
    for (const auto& cap : in_force) {
        if (!covers(cap, caller)) continue;
        for (const auto& entry : cap.permissions) {
            if (names(deny_ids, entry.id)) return refused(command);
            if (!names(allow_ids, entry.id)) continue;
            granted = true;
            grant.allow.insert(grant.allow.end(), entry.allow.begin(), entry.allow.end());
            grant.deny.insert(grant.deny.end(), entry.deny.begin(), entry.deny.end());
        }
    }
    if (!granted) return refused(command);
    return grant;
}

base::Result<void> check_scope(const Grant& grant, std::string_view command, const base::json::Value& args) {
    const auto key = scope_key(command);
    if (!key) return {};
    const auto* value = args.is_object() ? args.find(*key) : nullptr;
    // Patterns match text; a URL with a line break or a space in it could
    // match "https://*" and still say something else to whoever reads it next.
    if (!value || !value->is_string() || !plain_text(value->text)) return refused(command);
    const auto matches = [&](const base::json::Value& s) { return scope_matches(s, *key, value->text); };
    if (!std::ranges::any_of(grant.allow, matches)) return refused(command);
    if (std::ranges::any_of(grant.deny, matches)) return refused(command);
    return {};
}

base::Result<void> validate(const Capability& cap, const std::vector<Permission>& app_permissions) {
    for (const auto& entry : cap.permissions) {
        if (!known_permission(entry.id, app_permissions))
            return base::fail("Permission " + entry.id + " not found");
    }
    return {};
}

}  // namespace host
