// IPC from pages: message parsing, the permission check, the framework's own
// commands and hand-over to the application's invoke handler.

#include <algorithm>
#include <cmath>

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

std::string missing_key(const std::string& command, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + command + "`: command " + command +
           " missing required key " + std::string(key);
}

std::string invalid_key(const std::string& command, std::string_view key, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + std::string(why);
}

void answer(const Responder& r, const base::Result<void>& result) {
    if (result) {
        r.resolve(Value::null());
    } else {
        r.reject(result.error().text);
    }
}

}  // namespace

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
    if (run_framework_command(call)) return;
    InvokeHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = handlers_.invoke;
    }
    const bool handled = handler && handler(app(), call);
    if (!handled && !call.responder.answered())
        call.responder.reject("Command " + call.command + " not found");
}

bool Core::run_framework_command(const Invoke& call) {
    const std::string& command = call.command;
    const std::string& label = call.window.label();
    const Responder& r = call.responder;
    const Value& args = call.args;

    if (command == "app.version") {
        r.resolve(Value::from_string(config_.version));
    } else if (command == "window.start_dragging") {
        answer(r, call.window.perform(StartDragging{}));
    } else if (command == "window.internal_toggle_maximize") {
        answer(r, call.window.perform(ToggleMaximize{}));
    } else if (command == "window.set_title") {
        const auto* title = args.find("title");
        if (!title) return r.reject(missing_key(command, "title")), true;
        if (!title->is_string()) return r.reject(invalid_key(command, "title", "expected a string")), true;
        answer(r, call.window.perform(SetTitle{title->text}));
    } else if (command == "window.set_progress_bar") {
        // {"progress": 0..100} shows the bar; null or no key hides it.
        const auto* progress = args.find("progress");
        std::optional<double> fraction;
        if (progress && !progress->is_null()) {
            if (!is_number(*progress) || !std::isfinite(number(*progress))) {
                return r.reject(invalid_key(command, "progress", "expected a number or null")), true;
            }
            fraction = std::clamp(number(*progress) / 100.0, 0.0, 1.0);
        }
        answer(r, call.window.perform(SetProgress{fraction}));
    } else if (command == "event.listen") {
        const auto* event = args.find("event");
        if (!event) return r.reject(missing_key(command, "event")), true;
        if (!event->is_string() || !valid_event_name(event->text)) {
            return r.reject(invalid_key(command, "event", "not a valid event name")), true;
        }
        r.resolve(Value::from_uint(listen(label, event->text)));
    } else if (command == "event.unlisten") {
        const auto* event = args.find("event");
        const auto* id = args.find("id");
        if (!event) return r.reject(missing_key(command, "event")), true;
        if (!id) return r.reject(missing_key(command, "id")), true;
        if (!event->is_string()) return r.reject(invalid_key(command, "event", "expected a string")), true;
        if (id->kind != Kind::Int && id->kind != Kind::UInt) {
            return r.reject(invalid_key(command, "id", "expected an integer")), true;
        }
        const auto n = id->kind == Kind::Int ? static_cast<std::uint64_t>(id->int_value) : id->uint_value;
        unlisten(label, event->text, n);
        r.resolve(Value::null());
    } else if (command == "opener.open_url") {
        // The scope check has already seen `url`.
        const auto* url = args.find("url");
        if (!url || !url->is_string()) return r.reject(missing_key(command, "url")), true;
        answer(r, backend_->open_url(url->text));
    } else if (command == "dialog.open" || command == "dialog.save") {
        backend_->file_dialog(label, command == "dialog.save", args, [r](std::optional<std::string> path) {
            r.resolve(path ? Value::from_string(*path) : Value::null());
        });
    } else {
        return false;
    }
    return true;
}

}  // namespace host
