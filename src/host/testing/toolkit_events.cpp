// The test backend's stand-ins for what a user or the window system does.

#include "base/panic.h"
#include "host/testing/test_backend.h"
#include "host/testing/test_window.h"

namespace host::testing {
namespace {

using base::json::Value;

// Separators count as disabled, so pickable refuses one even when its id matches.
bool entry_enabled(const MenuEntry& e) {
    return std::visit(
        [](const auto& h) {
            using T = std::decay_t<decltype(h)>;
            if constexpr (std::is_same_v<T, Separator>) {
                return false;
            } else {
                return h.enabled();
            }
        },
        e);
}

// The entry with `id` when it and every menu above it are enabled.
std::optional<MenuEntry> pickable(const std::vector<MenuEntry>& items, const std::string& id) {
    for (const auto& e : items) {
        const bool enabled = entry_enabled(e);
        // The id is compared before any descent, so the first entry in order with that id decides.
        // If that entry is disabled the search ends with nothing, even when a later entry shares
        // the id.
        if (std::visit([](const auto& h) { return h.id(); }, e) == id) {
            return enabled ? std::optional<MenuEntry>(e) : std::nullopt;
        }
        // A disabled submenu hides all its entries, and the search goes on with its siblings.
        if (const auto* sub = std::get_if<Submenu>(&e); sub && enabled) {
            if (auto found = pickable(sub->items(), id)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

void TestBackend::send_ready() {
    // Without a sink nothing is sent and the flag stays clear, so a later call can still send the
    // one ready.
    if (ready_sent_ || !sink_) return;
    ready_sent_ = true;
    sink_->ready();
}

void TestBackend::load_page(const std::string& label, const std::string& url) {
    // The order is fixed: the url changes first and the document only after Started. Handlers of
    // Started therefore still see the old document, which invoke() sends as "doc".
    window(label).url = url;
    sink_->page_load(label, PageLoad{PageLoad::Kind::Started, url});
    window(label).document = url;
    sink_->page_committed(label, url);
    sink_->page_load(label, PageLoad{PageLoad::Kind::Finished, url});
}

void TestBackend::load_without_document(const std::string& label, const std::string& url) {
    sink_->page_load(label, PageLoad{PageLoad::Kind::Started, url});
    sink_->page_load(label, PageLoad{PageLoad::Kind::Finished, url});
}

void TestBackend::fail_load(const std::string& label, const std::string& url) {
    window(label).url = url;
    sink_->page_load(label, PageLoad{PageLoad::Kind::Started, url});
    // During Started the url is the failed one. It falls back to the last committed document
    // before LoadFailed, while Finished still names the failed url.
    window(label).url = window(label).document;
    WindowEvent event;
    event.kind = WindowEvent::Kind::LoadFailed;
    event.url = url;
    sink_->window_event(label, event);
    sink_->page_load(label, PageLoad{PageLoad::Kind::Finished, url});
}

void TestBackend::send_window_event(const std::string& label, WindowEvent event) {
    sink_->window_event(label, event);
}

bool TestBackend::request_close(const std::string& label) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    sink_->window_event(label, event);
    // The veto is read from this same event object after the sink has had it. A vetoed window
    // stays, and the call returns false.
    if (event.close_prevented()) return false;
    destroy_window(label);
    return true;
}

void TestBackend::destroy_window(const std::string& label) {
    // An unknown label, including a window already destroyed, sends no second destroyed notice.
    if (windows_.erase(label) == 0) return;
    sink_->window_destroyed(label);
}

bool TestBackend::pick_menu(const std::string& id) {
    if (!menu_bar) return false;
    const auto menus = menu_bar->menus();
    auto entry = pickable(std::vector<MenuEntry>(menus.begin(), menus.end()), id);
    if (!entry || std::holds_alternative<Submenu>(*entry)) return false;
    // Standard items never reach the sink. Quit asks for termination, CloseWindow closes the first
    // window in windows_ iteration order if there is one, and any other role does nothing, yet
    // each returns true.
    if (const auto* standard = std::get_if<StandardItem>(&*entry)) {
        if (standard->role() == Role::Quit) {
            request_termination();
        } else if (standard->role() == Role::CloseWindow && !windows_.empty()) {
            request_close(windows_.begin()->first);
        }
        return true;
    }
    sink_->menu_pick(id);
    return true;
}

bool TestBackend::pick_widget(FakeMenuWidget& widget) {
    auto id = menu_widgets.activate(widget);
    if (!id) return false;
    sink_->menu_pick(*id);
    return true;
}

bool TestBackend::request_termination() { return sink_->termination_requested(); }

void TestBackend::stop_signal(int signal_number) { sink_->stop_signal(signal_number); }

void TestBackend::swipe(double dx) { sink_->swipe(dx); }

std::optional<std::string> TestBackend::ipc(const std::string& label, const std::string& message) {
    std::optional<std::string> answer;
    // The reply callback may run during sink_->ipc or later. The flag lives on the heap, so a late
    // callback can still read it after this frame is gone and leave `answer` alone.
    auto done = std::make_shared<bool>(false);
    sink_->ipc(label, message, [this, done, &answer](const std::string& reply) {
        replies.push_back(reply);
        // Only an answer given before ipc() returns lands in `answer`.
        if (!*done) answer = reply;
    });
    *done = true;
    return answer;
}

std::optional<IpcReply> TestBackend::invoke(const std::string& label, const std::string& command,
                                            const Value& args) {
    auto message = Value::object();
    // Each invoke takes the next id, so ids rise by one per call.
    message.set("id", Value::from_uint(next_ipc_id_++));
    message.set("cmd", Value::from_string(command));
    message.set("doc", Value::from_string(window(label).document));
    message.set("args", args);
    auto reply = ipc(label, base::json::compact(message));
    if (!reply) return std::nullopt;
    return read_reply(*reply);
}

std::optional<IpcReply> TestBackend::read_reply(const std::string& reply_json) {
    auto parsed = base::json::parse(reply_json);
    // There is no reply unless the text is a JSON object with a boolean "ok". A non-string error
    // such as {"ok":false,"error":3} leaves error at its default.
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto* ok = parsed->find("ok");
    if (!ok || ok->kind != base::json::Kind::Bool) return std::nullopt;
    IpcReply out;
    out.ok = ok->boolean;
    if (out.ok) {
        if (const auto* v = parsed->find("value")) out.value = *v;
    } else if (const auto* e = parsed->find("error"); e && e->is_string()) {
        out.error = e->text;
    }
    return out;
}

}  // namespace host::testing
