/*
 * Builds the permission manifest from the command table, dispatches a call to its table entry by
 * name, and gives the argument helpers their refusal text.
 */
#include "host/commands.h"

#include <algorithm>

#include "base/panic.h"

namespace host {

std::vector<Permission> manifest(std::span<const Command> commands) {
    std::vector<Permission> out;
    out.reserve(2 * commands.size());
    for (const Command& c : commands) {
        // The last "allow-" is replaced by "deny-": "core:window:allow-set-title" becomes
        // "core:window:deny-set-title".
        const auto at = c.permission.rfind("allow-");
        // A table entry whose permission allows nothing stops the program when the manifest is
        // made.
        if (at == std::string::npos) base::panic("permission " + c.permission + " does not allow anything");
        std::string deny = c.permission;
        deny.replace(at, 6, "deny-");
        out.push_back({c.permission, {c.name}, {}});
        out.push_back({std::move(deny), {}, {c.name}});
    }
    return out;
}

bool run_command(std::span<const Command> commands, const App& app, const Invoke& call) {
    // The first entry with that name wins; its body answers the call itself.
    const auto entry = std::ranges::find(commands, call.command, &Command::name);
    if (entry == commands.end()) return false;
    entry->run(app, call);
    return true;
}

base::Error invalid_arg(const Invoke& call, std::string_view key, std::string_view why) {
    return base::Error{"invalid args `" + std::string(key) + "` for command `" + call.command +
                       "`: " + std::string(why)};
}

base::Result<const base::json::Value*> required_arg(const Invoke& call, std::string_view key) {
    // Arguments that are not an object are treated as missing the key.
    const base::json::Value* value = call.args.is_object() ? call.args.find(key) : nullptr;
    if (!value) {
        return std::unexpected(
            invalid_arg(call, key, "command " + call.command + " missing required key " + std::string(key)));
    }
    return value;
}

}  // namespace host
