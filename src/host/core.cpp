/*
 * Implements the per-application core: it moves work onto the main thread, keeps the window,
 * state, capability and listener registries, and reacts to the backend's events. Calls made off
 * the main thread either wait for the loop through call() or are posted with only a weak hold on
 * the core, so a posted task does nothing once the core is gone. Handlers are copied out under
 * their lock and run after it is released, so they can call back into the core without
 * deadlocking. Exit runs once: the run-event handler hears ExitRequested and then Exit, open
 * windows are saved, the status is recorded, and the backend ends the process.
 */
#include "host/core.h"

#include "base/panic.h"
#include "host/window_state.h"

namespace host {

Core::Core(AppConfig config, std::unique_ptr<Backend> backend)
    : config_(std::move(config)), backend_(std::move(backend)) {
    // The backend gets a pointer to config_, a member of this core, so the pointer stays valid for
    // as long as the core lives.
    backend_->attach(this, &config_);
}

Core::~Core() = default;

// --- Threads

void Core::run_or_post(std::function<void()> task) {
    if (on_main_thread()) {
        task();
    } else {
        backend_->post(std::move(task));
    }
}

// --- Windows

bool Core::window_exists(const std::string& label) const {
    std::lock_guard lock(windows_mutex_);
    return windows_.contains(label);
}

base::Result<BackendWindow*> Core::backend_window(const std::string& label) const {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return base::fail("window " + label + " not found");
    return it->second;
}

base::Result<void> Core::perform(const std::string& label, WindowAction action) {
    // On the main thread, a missing label is returned as the error and the action's own result is
    // passed back.
    if (on_main_thread()) return TRY(backend_window(label))->perform(action);
    // Off the main thread, the label is checked now so the caller still sees a missing window. If
    // the window is destroyed before the task runs, the task does nothing, and the action's result
    // is always discarded.
    if (!window_exists(label)) return base::fail("window " + label + " not found");
    // Posted work holds the core weakly: a queue that is never drained must
    // not keep the application alive.
    backend_->post([weak = weak_from_this(), label, action = std::move(action)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto window = self->backend_window(label)) (void)(*window)->perform(action);
    });
    return {};
}

base::Result<void> Core::create_window(const WindowConfig& config, const std::string& start_url) {
    // TRY returns early when the backend fails, so a window that failed to be made is never
    // registered.
    BackendWindow* made = TRY(backend_->create_window(config, config_.icon, start_url));
    {
        std::lock_guard lock(windows_mutex_);
        // emplace never replaces an entry: if the label is already registered, the earlier window
        // stays.
        windows_.emplace(config.label, made);
    }
    // The store is told only after registration, so it can already reach the window through the
    // handle.
    if (store_) store_->window_created(Window(shared_from_this(), config.label));
    return {};
}

// --- App state

bool Core::manage(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(state_mutex_);
    // The first value stored for a type is kept; a second one is refused and returns false.
    return states_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> Core::find_state(std::type_index type) const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second;
}

// --- Capabilities

base::Result<void> Core::add_capability(Capability cap) {
    // A capability that fails validation against the app's own permissions is never added.
    if (auto ok = validate(cap, config_.app_permissions); !ok) return ok;
    std::lock_guard lock(capabilities_mutex_);
    capabilities_.push_back(std::move(cap));
    return {};
}

base::Result<Grant> Core::check_ipc_grant(const Caller& caller, const std::string& command) const {
    std::lock_guard lock(capabilities_mutex_);
    // The check takes the same lock as add_capability, so a capability added on any thread applies
    // from the next check on.
    return check_grant(capabilities_, config_.app_permissions, caller, command);
}

// --- Events to pages

base::Result<void> Core::emit(std::string event, base::json::Value payload,
                              std::optional<std::string> only_window) {
    if (!valid_event_name(event)) {
        return base::fail("only alphanumeric, '-', '/', ':', '_' permitted for event names");
    }
    // The window is checked now; if it closes before delivery, the loop simply finds no listeners
    // for it.
    if (only_window && !window_exists(*only_window))
        return base::fail("window " + *only_window + " not found");
    auto deliver = [weak = weak_from_this(), event = std::move(event), payload = std::move(payload),
                    only_window = std::move(only_window)] {
        auto self = weak.lock();
        if (!self) return;
        const std::string json = base::json::compact(payload);
        // Copy first: delivering may re-enter the core and change the table.
        std::vector<std::string> targets;
        // Only windows with listeners for this event receive it. With {"main":{"tick":{3}},
        // "about":{}}, emit("tick") delivers to "main" alone.
        for (const auto& [label, events] : self->listeners_) {
            if (only_window && label != *only_window) continue;
            auto it = events.find(event);
            if (it != events.end() && !it->second.empty()) targets.push_back(label);
        }
        for (const auto& label : targets) {
            // A window destroyed between collecting targets and delivering is skipped.
            if (auto window = self->backend_window(label)) (*window)->deliver_event(event, json);
        }
    };
    run_or_post(std::move(deliver));
    return {};
}

std::uint64_t Core::listen(const std::string& window, const std::string& event) {
    // Ids start at 1 and are shared by all windows and events, so each call returns a new id.
    const auto id = next_listener_++;
    listeners_[window][event].insert(id);
    return id;
}

void Core::unlisten(const std::string& window, const std::string& event, std::uint64_t id) {
    auto w = listeners_.find(window);
    if (w == listeners_.end()) return;
    auto e = w->second.find(event);
    if (e == w->second.end()) return;
    // Unknown windows, events or ids are ignored. An emptied event set is removed, but the
    // window's own entry stays.
    e->second.erase(id);
    if (e->second.empty()) w->second.erase(e);
}

// --- Handlers, menus, desktop hooks

void Core::set_handlers(Handlers handlers) {
    std::lock_guard lock(handlers_mutex_);
    handlers_ = std::move(handlers);
}

void Core::set_run_event_handler(RunEventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    handlers_.run_event = std::move(handler);
}

std::optional<MenuBar> Core::menu() const {
    std::lock_guard lock(menu_mutex_);
    return menu_;
}

void Core::set_menu(MenuBar bar) {
    std::lock_guard lock(menu_mutex_);
    menu_ = std::move(bar);
}

base::Result<void> Core::set_termination_handler(std::function<bool()> handler) {
    std::lock_guard lock(handlers_mutex_);
    // Only one termination handler may be set; later attempts fail and leave the first in place.
    if (termination_handler_) return base::fail("a termination handler is already set");
    termination_handler_ = std::move(handler);
    return {};
}

void Core::add_swipe_handler(std::function<void(double)> handler) {
    std::lock_guard lock(swipes_mutex_);
    swipe_handlers_.push_back(std::move(handler));
}

// store_ is swapped without a lock, while other methods read it without one.
void Core::set_window_state(std::unique_ptr<WindowStateStore> store) { store_ = std::move(store); }

// --- Exit

void Core::exit(int status) {
    // Only the first call gets past this, so exit(3) followed by exit(0) ends the process with 3.
    if (exit_requested_.exchange(true)) return;
    run_or_post([weak = weak_from_this(), status] {
        if (auto self = weak.lock()) self->finish_exit(status);
    });
}

void Core::finish_exit(int status) {
    RunEventHandler on_run;
    {
        std::lock_guard lock(handlers_mutex_);
        on_run = handlers_.run_event;
    }
    if (on_run) {
        // Both events carry the same status, in this order; neither can stop the exit from here.
        on_run(app(), RunEvent{RunEvent::Kind::ExitRequested, status});
        on_run(app(), RunEvent{RunEvent::Kind::Exit, status});
    }
    if (store_) {
        std::vector<Window> open;
        {
            std::lock_guard lock(windows_mutex_);
            // The window list is built under the lock, and save() runs after the lock is released.
            for (const auto& [label, window] : windows_) open.emplace_back(shared_from_this(), label);
        }
        store_->save(open);
    }
    {
        std::lock_guard lock(exit_mutex_);
        exit_status_ = status;
    }
    // ended_ is set before the process ends, so call() from other threads fails at once instead of
    // posting work that will never run.
    ended_ = true;
    backend_->end_process(status);
}

std::optional<int> Core::exit_status() const {
    std::lock_guard lock(exit_mutex_);
    return exit_status_;
}

void Core::shutdown() {
    // Moved out first and destroyed after the locks: their destructors may
    // call back into the core.
    Handlers handlers;
    std::map<std::type_index, std::shared_ptr<void>> states;
    std::function<bool()> termination;
    std::vector<std::function<void(double)>> swipes;
    std::optional<MenuBar> menu;
    {
        std::lock_guard lock(handlers_mutex_);
        handlers = std::exchange(handlers_, {});
        termination = std::exchange(termination_handler_, {});
    }
    {
        std::lock_guard lock(swipes_mutex_);
        swipes = std::exchange(swipe_handlers_, {});
    }
    {
        std::lock_guard lock(menu_mutex_);
        menu = std::exchange(menu_, std::nullopt);
    }
    {
        std::lock_guard lock(state_mutex_);
        states = std::exchange(states_, {});
    }
    // These two maps have no lock; they are only touched on the main thread.
    listeners_.clear();
    documents_.clear();
    ended_ = true;
}

// --- EventSink

void Core::ready() {
    // Only the first ready() runs setup and sends Ready.
    if (ready_seen_.exchange(true)) return;
    SetupHook setup;
    RunEventHandler on_run;
    {
        std::lock_guard lock(handlers_mutex_);
        setup = handlers_.setup;
        on_run = handlers_.run_event;
    }
    if (setup) {
        // A failing setup panics with its error text, so Ready is sent only after a setup that
        // succeeded.
        if (auto ok = setup(app()); !ok) base::panic(ok.error().text);
    }
    if (on_run) on_run(app(), RunEvent{RunEvent::Kind::Ready, 0});
}

void Core::page_committed(const std::string& window, const std::string& url) {
    // A new document has none of the old one's listeners. A load that never
    // replaces the document (a 204, a download) leaves them where they are.
    listeners_.erase(window);
    documents_[window] = url;
}

void Core::page_load(const std::string& window, const PageLoad& load) {
    PageLoadHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = handlers_.page_load;
    }
    if (handler) handler(Window(shared_from_this(), window), load);
}

void Core::window_event(const std::string& window, WindowEvent& event) {
    // The handle is made before anything is erased, so the store and handler still get the label
    // of a destroyed window.
    const Window handle(shared_from_this(), window);
    // After this, backend_window() fails for the label, and any posted work for the window does
    // nothing.
    if (event.kind == WindowEvent::Kind::Destroyed) {
        std::lock_guard lock(windows_mutex_);
        windows_.erase(window);
        listeners_.erase(window);
        documents_.erase(window);
    }
    if (store_) store_->window_event(handle, event);
    WindowEventHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = handlers_.window_event;
    }
    if (handler) handler(app(), handle, event);
}

void Core::menu_pick(const std::string& id) {
    MenuEventHandler handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = handlers_.menu_event;
    }
    if (handler) handler(app(), id);
}

bool Core::termination_requested() {
    std::function<bool()> handler;
    {
        std::lock_guard lock(handlers_mutex_);
        handler = termination_handler_;
    }
    // With no handler the app quits. A handler that returns false keeps the app running, and false
    // goes back to the backend.
    const bool quit = handler ? handler() : true;
    if (quit) exit(0);
    return quit;
}

void Core::swipe(double dx) {
    std::vector<std::function<void(double)>> handlers;
    {
        std::lock_guard lock(swipes_mutex_);
        // Handlers run from a copy, so one may add another swipe handler without deadlocking; a
        // handler added during the call does not get this dx.
        handlers = swipe_handlers_;
    }
    for (auto& h : handlers) h(dx);
}

void Core::window_destroyed(const std::string& window) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::Destroyed;
    window_event(window, event);
    bool none_left = false;
    {
        std::lock_guard lock(windows_mutex_);
        none_left = windows_.empty();
    }
    // Destroying the last window ends the app with status 0, unless an exit was already requested,
    // in which case exit() does nothing.
    if (none_left) exit(0);
}

// Ended by a signal: the status a POSIX shell reports for that.
void Core::stop_signal(int signal_number) { exit(128 + signal_number); }

}  // namespace host
