/*
 * App is a handle that forwards almost every call to a shared Core. Work on the main thread goes
 * through Core's run_or_post or call, or is queued directly on the backend. Managed state is
 * stored and found through a std::type_index and an untyped shared pointer. A missing state or
 * window-state store is a panic; other failures come back as Results.
 */
#include "host/app.h"

#include "base/panic.h"
#include "host/core.h"
#include "host/window_state.h"

namespace host {

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    return core_->manage(type, std::move(value));
}

std::shared_ptr<void> App::find_erased(std::type_index type) const { return core_->find_state(type); }

// Panics, so code asking for unmanaged state never gets back a null object.
void App::missing_state(const char* type_name) {
    base::panic(std::string("state not managed for type ") + type_name);
}

const AppConfig& App::config() const { return core_->config(); }

// The local origin followed by "/".
std::string App::local_root_url() const { return std::string(Core::local_origin) + "/"; }

std::optional<Window> App::window(std::string_view label) const {
    std::string l(label);
    // A Window is given only for a label that exists at this moment; it keeps the shared Core and
    // the label.
    if (!core_->window_exists(l)) return std::nullopt;
    return Window(core_, std::move(l));
}

std::optional<MenuBar> App::menu() const { return core_->menu(); }

base::Result<void> App::emit(std::string_view event, const base::json::Value& payload) const {
    return core_->emit(std::string(event), payload, std::nullopt);
}

base::Result<void> App::emit_to(std::string_view window_label, std::string_view event,
                                const base::json::Value& payload) const {
    // The same emit as above, but with the window label as target where emit() gives none.
    return core_->emit(std::string(event), payload, std::string(window_label));
}

base::Result<void> App::add_capability(Capability cap) const { return core_->add_capability(std::move(cap)); }

void App::run_on_main_thread(std::function<void()> task) const { core_->run_or_post(std::move(task)); }

// Goes straight to the backend's idle queue, without Core's run_or_post.
void App::post_to_main_queue(std::function<void()> task) const {
    core_->backend().post_idle(std::move(task));
}

void App::exit(int status) const { core_->exit(status); }

void App::show_message(MessageDialog dialog, DialogAnswer answer) const {
    // Held weakly: a queue that is never drained must not keep the app alive.
    core_->run_or_post([weak = std::weak_ptr<Core>(core_), dialog = std::move(dialog),
                        answer = std::move(answer)]() mutable {
        // When the Core is already gone, the dialog is not shown and `answer` is never called.
        if (auto core = weak.lock()) core->backend().show_message(dialog, std::move(answer));
    });
}

base::Result<void> App::open_url(const std::string& url) const {
    return core_->call([core = core_.get(), url] { return core->backend().open_url(url); });
}

base::Result<std::optional<bool>> App::network_metered() const {
    return core_->call([core = core_.get()]() -> base::Result<std::optional<bool>> {
        return core->backend().network_metered();
    });
}

WindowStateStore& App::window_state() const {
    auto* store = core_->window_state();
    // Panics rather than returning an error, so callers may rely on the reference.
    if (!store) base::panic("the window-state store is not registered");
    return *store;
}

base::Result<void> App::set_termination_handler(std::function<bool()> handler) const {
    return core_->set_termination_handler(std::move(handler));
}

void App::add_swipe_handler(std::function<void(double dx)> handler) const {
    core_->add_swipe_handler(std::move(handler));
}

}  // namespace host
