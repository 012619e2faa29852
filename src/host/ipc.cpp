// IPC from pages: message parsing, the permission check, the framework's own
// commands and hand-over to the application's invoke handler.

#include <algorithm>
#include <cmath>

#include "base/json_record.h"
#include "base/utf8.h"
#include "host/commands.h"
#include "host/core.h"
#include "host/url.h"

namespace host {
namespace {

using base::json::Kind;
using base::json::Value;

std::string reply_text(const Value& id, bool ok, const Value& value, const std::string& error) {
    auto reply = Value::object();
    reply.set("id", id);
    reply.set("ok", Value::from_bool(ok));
    if (ok) {
        reply.set("value", value);
    } else {
        reply.set("error", Value::from_string(error));
    }
    return base::json::compact(reply);
}

bool is_number(const Value& v) {
    return v.kind == Kind::Int || v.kind == Kind::UInt || v.kind == Kind::BigInt || v.kind == Kind::Float;
}

double number(const Value& v) {
    switch (v.kind) {
        case Kind::Int:
            return static_cast<double>(v.int_value);
        case Kind::UInt:
            return static_cast<double>(v.uint_value);
        default:
            return v.float_value;
    }
}

bool known_command(const std::vector<Permission>& app_permissions, const std::string& command) {
    auto in = [&](const std::vector<Permission>& manifest) {
        return std::ranges::any_of(manifest, [&](const Permission& p) {
            return std::ranges::find(p.commands, command) != p.commands.end() ||
                   std::ranges::find(p.denied, command) != p.denied.end();
        });
    };
    return in(framework_permissions()) || in(app_permissions);
}

Backend& backend(const App& app) { return CoreAccess::of(app)->backend(); }

// Listener ids are handed out from 1 upwards; any JSON integer names one.
base::Result<std::uint64_t> read_listener_id(const Value& v) {
    if (v.kind == Kind::Int) return static_cast<std::uint64_t>(v.int_value);
    if (v.kind == Kind::UInt) return v.uint_value;
    return base::fail("not an integer");
}

Command file_dialog(std::string name, std::string permission, bool save) {
    return {std::move(name), std::move(permission), [save](const App& app, const Invoke& call) {
                backend(app).file_dialog(call.window.label(), save, call.args,
                                         [r = call.responder](std::optional<std::string> path) {
                                             r.resolve(path ? Value::from_string(*path) : Value::null());
                                         });
            }};
}

}  // namespace

std::span<const Command> framework_commands() {
    using Reply = base::Result<Value>;
    using Done = base::Result<void>;
    using base::json_record::read_string;
    static const std::vector<Command> table = {
        {"app.version", "core:app:allow-version",
         [](const App& app, const Invoke&) -> Reply { return Value::from_string(app.config().version); }},
        {"window.start_dragging", "core:window:allow-start-dragging",
         [](const App&, const Invoke& call) { return call.window.perform(StartDragging{}); }},
        {"window.internal_toggle_maximize", "core:window:allow-internal-toggle-maximize",
         [](const App&, const Invoke& call) { return call.window.perform(ToggleMaximize{}); }},
        {"window.set_title", "core:window:allow-set-title",
         [](const App&, const Invoke& call) -> Done {
             const std::string title = TRY(read_arg(call, "title", read_string, "expected a string"));
             // The window system reads a title up to its first NUL.
             return call.window.perform(SetTitle{base::utf8::controls_replaced(title)});
         }},
        {"window.set_progress_bar", "core:window:allow-set-progress-bar",
         [](const App&, const Invoke& call) -> Done {
             // {"progress": 0..100} shows the bar; null or no key hides it.
             const auto* progress = call.args.find("progress");
             std::optional<double> fraction;
             if (progress && !progress->is_null()) {
                 if (!is_number(*progress) || !std::isfinite(number(*progress)))
                     return std::unexpected(invalid_arg(call, "progress", "expected a number or null"));
                 fraction = std::clamp(number(*progress) / 100.0, 0.0, 1.0);
             }
             return call.window.perform(SetProgress{fraction});
         }},
        {"event.listen", "core:event:allow-listen",
         [](const App& app, const Invoke& call) -> Reply {
             constexpr std::string_view invalid = "not a valid event name";
             const std::string event = TRY(read_arg(call, "event", read_string, invalid));
             if (!valid_event_name(event)) return std::unexpected(invalid_arg(call, "event", invalid));
             return Value::from_uint(CoreAccess::of(app)->listen(call.window.label(), event));
         }},
        {"event.unlisten", "core:event:allow-unlisten",
         [](const App& app, const Invoke& call) -> Done {
             // Both keys must be there before either is read.
             TRY(required_arg(call, "event"));
             TRY(required_arg(call, "id"));
             const std::string event = TRY(read_arg(call, "event", read_string, "expected a string"));
             const std::uint64_t id = TRY(read_arg(call, "id", read_listener_id, "expected an integer"));
             CoreAccess::of(app)->unlisten(call.window.label(), event, id);
             return {};
         }},
        {"opener.open_url", "opener:allow-open-url",
         [](const App& app, const Invoke& call) -> Done {
             // The scope check has already seen `url`, a string.
             const std::string url = TRY(read_arg(call, "url", read_string));
             return backend(app).open_url(url);
         }},
        file_dialog("dialog.open", "dialog:allow-open", false),
        file_dialog("dialog.save", "dialog:allow-save", true),
    };
    return table;
}

void Core::ipc(const std::string& window, const std::string& message,
               std::function<void(const std::string& reply_json)> reply) {
    // Only the head (id, cmd, doc) is read before the call is judged: a page
    // without the grant cannot make the shell read arguments of any size.
    auto head = base::json::parse_head(message, "args");
    Value id = Value::null();
    if (head && head->is_object()) {
        if (const auto* i = head->find("id"); i && (i->kind == Kind::Int || i->kind == Kind::UInt)) id = *i;
    }
    // Answers may come from any thread; the backend takes them on the main one.
    Responder responder([weak = weak_from_this(), reply = std::move(reply), id](bool ok, const Value& value,
                                                                                const std::string& error) {
        auto self = weak.lock();
        if (!self) return;
        self->run_or_post([reply, text = reply_text(id, ok, value, error)] { reply(text); });
    });

    const Value* cmd = head && head->is_object() ? head->find("cmd") : nullptr;
    if (id.is_null() || !cmd || !cmd->is_string()) {
        responder.reject("invalid IPC message");
        return;
    }
    const std::string& command = cmd->text;
    // A name that no manifest knows cannot be granted, so it is never run:
    // answering "not found" here keeps unlisted handlers out of reach.
    if (!known_command(config_.app_permissions, command)) {
        responder.reject("Command " + command + " not found");
        return;
    }
    // Who calls is the document the engine committed, never what the message
    // says; the bridge's word on its document only has to agree with it. A
    // message from a page that is gone (sent before a navigation committed,
    // delivered after) agrees with nothing and is refused.
    const auto document = documents_.find(window);
    const std::string url = document == documents_.end() ? std::string() : document->second;
    const auto* doc = head->find("doc");
    const Caller caller{window, url, origin_matches(local_origin, url)};
    auto grant = doc && doc->is_string() && same_origin(doc->text, url)
                     ? check_ipc_grant(caller, command)
                     : base::fail("Command " + command + " not allowed by ACL");
    if (!grant) {
        responder.reject(grant.error().text);
        return;
    }

    // Page messages are neither files nor answers: the grant bounds them.
    auto parsed = base::json::parse(message, message.size());
    if (!parsed) {
        responder.reject("invalid IPC message");
        return;
    }
    Value args = Value::object();
    // Moved out rather than copied: the message is read once and dropped.
    if (auto* a = const_cast<Value*>(parsed->find("args")); a && !a->is_null()) {
        if (!a->is_object()) {
            responder.reject("invalid IPC message: args must be an object");
            return;
        }
        args = std::move(*a);
    }
    if (auto scoped = check_scope(*grant, command, args); !scoped) {
        responder.reject(scoped.error().text);
        return;
    }
    Invoke call{command, std::move(args), Window(shared_from_this(), window), responder};
    dispatch(call);
}

void Core::dispatch(Invoke& call) {
    if (run_command(framework_commands(), app(), call)) return;
    InvokeHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = handlers_.invoke;
    }
    const bool handled = handler && handler(app(), call);
    if (!handled && !call.responder.answered())
        call.responder.reject("Command " + call.command + " not found");
}

}  // namespace host
