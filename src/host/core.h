#pragma once

// The portable heart of the framework: one per application, shared by every
// App and Window handle. It owns the backend, keeps the registries (state,
// windows, capabilities, event listeners), enforces the thread rules and
// receives the backend's events.

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "base/result.h"
#include "host/app.h"
#include "host/backend.h"
#include "host/builder.h"
#include "host/capability.h"

namespace host {

class WindowStateStore;

struct Handlers {
    PageLoadHandler page_load;
    InvokeHandler invoke;
    MenuEventHandler menu_event;
    SetupHook setup;
    WindowEventHandler window_event;
    RunEventHandler run_event;
};

class Core : public EventSink, public std::enable_shared_from_this<Core> {
public:
    Core(AppConfig config, std::unique_ptr<Backend> backend);
    ~Core() override;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    const AppConfig& config() const { return config_; }
    Backend& backend() { return *backend_; }
    App app() { return App(shared_from_this()); }
    static constexpr const char* local_origin = "talvenix://localhost";

    // --- Threads

    bool on_main_thread() const { return backend_->on_main_thread(); }
    // Runs `task` at once on the main thread, else posts it in call order.
    void run_or_post(std::function<void()> task);
    // Runs `f` (giving a base::Result) on the main thread and hands back its
    // result; the calling thread waits. An error when the loop has gone.
    template <class F>
    std::invoke_result_t<F&> call(F f);

    // --- Windows

    bool window_exists(const std::string& label) const;
    // Main thread: the backend's window, or an error naming the label.
    base::Result<BackendWindow*> backend_window(const std::string& label) const;
    // A query, `f(const BackendWindow&)`: runs on the main thread, waits for it.
    template <class F>
    auto query_window(const std::string& label, F f) -> std::invoke_result_t<F&, const BackendWindow&>;
    // At once on the main thread, else posted.
    base::Result<void> perform(const std::string& label, WindowAction action);
    // Main thread: creates the window and registers it.
    base::Result<void> create_window(const WindowConfig& config, const std::string& start_url);

    // --- App state

    bool manage(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> find_state(std::type_index type) const;

    // --- Capabilities (own lock: in force at once, from any thread)

    base::Result<void> add_capability(Capability cap);
    base::Result<Grant> check_ipc_grant(const Caller& caller, const std::string& command) const;

    // --- Events to pages

    base::Result<void> emit(std::string event, base::json::Value payload,
                            std::optional<std::string> only_window);
    // Main thread: the calling window's current page listens from now on.
    std::uint64_t listen(const std::string& window, const std::string& event);
    void unlisten(const std::string& window, const std::string& event, std::uint64_t id);

    // --- Handlers, menus, desktop hooks

    void set_handlers(Handlers handlers);
    void set_run_event_handler(RunEventHandler handler);
    std::optional<MenuBar> menu() const;
    void set_menu(MenuBar bar);
    base::Result<void> set_termination_handler(std::function<bool()> handler);
    void add_swipe_handler(std::function<void(double)> handler);
    void set_window_state(std::unique_ptr<WindowStateStore> store);
    WindowStateStore* window_state() const { return store_.get(); }

    // --- Exit

    // Once only; later calls do nothing.
    void exit(int status);
    std::optional<int> exit_status() const;

    // Drops everything that may hold a handle to this core (handlers, state,
    // listeners), so that a finished application can be freed.
    void shutdown();

    // --- EventSink

    void ready() override;
    void page_load(const std::string& window, const PageLoad& load) override;
    void page_committed(const std::string& window, const std::string& url) override;
    void window_event(const std::string& window, WindowEvent& event) override;
    void menu_pick(const std::string& id) override;
    bool termination_requested() override;
    void swipe(double dx) override;
    void ipc(const std::string& window, const std::string& message,
             std::function<void(const std::string& reply_json)> reply) override;
    void window_destroyed(const std::string& window) override;
    void stop_signal(int signal_number) override;

private:
    void finish_exit(int status);
    void dispatch(Invoke& call);

    AppConfig config_;
    std::unique_ptr<Backend> backend_;

    mutable std::mutex state_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;

    // Read from any thread; changed and dereferenced on the main thread only.
    mutable std::mutex windows_mutex_;
    std::map<std::string, BackendWindow*> windows_;

    mutable std::mutex capabilities_mutex_;
    std::vector<Capability> capabilities_;

    // Main thread only: window label -> event -> listener ids of its current page.
    std::map<std::string, std::map<std::string, std::set<std::uint64_t>>> listeners_;
    // Main thread only: window label -> the URL its current document committed
    // with. While a navigation is pending, the old document still runs and its
    // calls are judged by this, never by the URL being loaded.
    std::map<std::string, std::string> documents_;
    std::uint64_t next_listener_ = 1;

    // One lock per thing guarded: they are read and set independently, and a
    // handler copied out under one never waits for another.
    mutable std::mutex handlers_mutex_;
    Handlers handlers_;
    std::function<bool()> termination_handler_;

    mutable std::mutex menu_mutex_;
    std::optional<MenuBar> menu_;

    mutable std::mutex swipes_mutex_;
    std::vector<std::function<void(double)>> swipe_handlers_;

    std::unique_ptr<WindowStateStore> store_;

    std::atomic<bool> ready_seen_{false};
    std::atomic<bool> exit_requested_{false};
    std::atomic<bool> ended_{false};
    mutable std::mutex exit_mutex_;
    std::optional<int> exit_status_;
};

// The way from an App handle to its core, for the framework's own files and
// its tests; applications use App.
struct CoreAccess {
    static const std::shared_ptr<Core>& of(const App& app) { return app.core_; }
};

// --- Template bodies

template <class F>
std::invoke_result_t<F&> Core::call(F f) {
    using R = std::invoke_result_t<F&>;
    if (on_main_thread()) return f();
    if (ended_) return base::fail("the application has ended");
    // A task dropped unrun (the loop ended) breaks the promise, which frees
    // the waiting caller instead of leaving it blocked for ever.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto future = task->get_future();
    backend_->post([task] { (*task)(); });
    try {
        return future.get();
    } catch (const std::future_error&) {
        return base::fail("the application has ended");
    }
}

template <class F>
auto Core::query_window(const std::string& label, F f) -> std::invoke_result_t<F&, const BackendWindow&> {
    using R = std::invoke_result_t<F&, const BackendWindow&>;
    return call([this, label, f = std::move(f)]() mutable -> R {
        const BackendWindow* window = TRY(backend_window(label));
        return std::invoke(f, *window);
    });
}

}  // namespace host
