#pragma once

// IPC commands as one table: each entry names the command a page sends, the
// permission that allows it (its `deny-` twin comes with it) and the body. The
// manifest and the dispatch are both made from the table, so a command is
// added with one entry.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "host/config.h"
#include "host/events.h"

namespace host {

class App;

struct Command {
    // Answers the call itself (at once or later).
    using Body = std::function<void(const App&, const Invoke&)>;

    // `body` either answers the call itself (gives nothing) or gives a
    // base::Result<void> (answered with null) or a base::Result<base::json::Value>;
    // an error is answered with its text.
    template <class F>
    Command(std::string name, std::string permission, F body)
        : name(std::move(name)), permission(std::move(permission)), run(answering(std::move(body))) {}

    std::string name;        // as the page sends it: "window.set_title", "set_menu_state"
    std::string permission;  // the one that allows it: "core:window:allow-set-title"
    Body run;

private:
    template <class F>
    static Body answering(F body) {
        using R = std::invoke_result_t<F&, const App&, const Invoke&>;
        if constexpr (std::is_void_v<R>) {
            return body;
        } else {
            return [body = std::move(body)](const App& app, const Invoke& call) {
                R result = body(app, call);
                if (!result) return call.responder.reject(result.error().text);
                if constexpr (std::is_void_v<typename R::value_type>) {
                    call.responder.resolve(base::json::Value::null());
                } else {
                    call.responder.resolve(*result);
                }
            };
        }
    }
};

// Two permissions per command, in table order: its `allow-` permission and
// the matching `deny-` one ("core:window:deny-set-title").
std::vector<Permission> manifest(std::span<const Command> commands);

// Runs the entry named `call.command`; false when there is none.
bool run_command(std::span<const Command> commands, const App& app, const Invoke& call);

// The framework's own commands ("app.version", "window.set_title", ...).
std::span<const Command> framework_commands();

// --- Reading a command's arguments

// "invalid args `{key}` for command `{command}`: {why}"
base::Error invalid_arg(const Invoke& call, std::string_view key, std::string_view why);

// Argument `key`, or the refusal "... command {command} missing required key {key}".
base::Result<const base::json::Value*> required_arg(const Invoke& call, std::string_view key);

// Argument `key` read with `read` (a base::json_record reader or one like it).
// A value that does not read is refused with `why`, or with the reader's own
// text when `why` is empty.
template <class Read>
auto read_arg(const Invoke& call, std::string_view key, Read&& read, std::string_view why = {})
    -> std::invoke_result_t<Read&, const base::json::Value&> {
    const base::json::Value* value = TRY(required_arg(call, key));
    auto got = read(*value);
    if (!got) return std::unexpected(invalid_arg(call, key, why.empty() ? got.error().text : why));
    return got;
}

}  // namespace host
