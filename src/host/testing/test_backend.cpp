#include "host/testing/test_backend.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"

namespace host::testing {

TestBackend::TestBackend() : main_thread_(std::this_thread::get_id()) {
    monitors_ = {Monitor{"default", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}};
    primary_ = 0;
}

TestBackend::~TestBackend() {
    // Dropping unrun tasks frees any thread still waiting on one.
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(queue_mutex_);
        left.swap(queue_);
    }
}

// --- Main loop

std::size_t TestBackend::pump() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(queue_mutex_);
            if (queue_.empty()) return ran;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        ++ran;
    }
}

bool TestBackend::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // `done` may turn true on another thread without a new task: look again soon.
        std::unique_lock lock(queue_mutex_);
        queue_cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
    }
}

void TestBackend::attach(EventSink* sink, const AppConfig* config) {
    sink_ = sink;
    config_ = config;
}

bool TestBackend::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void TestBackend::post(std::function<void()> task) {
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(task));
    }
    queue_cv_.notify_all();
}

void TestBackend::post_idle(std::function<void()> task) { post(std::move(task)); }

void TestBackend::run() {
    send_ready();
    pump();
}

void TestBackend::quit() { quit_called_ = true; }

void TestBackend::end_process(int status) {
    ended_with_ = status;
    quit();
}

// --- Windows

FakeWindow& TestBackend::window(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) base::panic("no fake window " + label);
    return it->second;
}

base::Result<FakeWindow*> TestBackend::find(const std::string& label, const char* call) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return base::fail("window " + label + " not found");
    if (it->second.fail_with) return base::fail(*it->second.fail_with);
    if (call) it->second.calls.emplace_back(call);
    return &it->second;
}

void TestBackend::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary) {
    monitors_ = std::move(monitors);
    primary_ = primary && *primary < monitors_.size() ? primary : std::nullopt;
}

void TestBackend::post_page_load(const std::string& label, const std::string& url) {
    if (!auto_page_loads) return;
    post([this, label, url] {
        if (windows_.contains(label) && windows_.at(label).url == url) load_page(label, url);
    });
}

base::Result<void> TestBackend::create_window(const WindowConfig& config, const Icon&,
                                              const std::string& start_url) {
    if (windows_.contains(config.label)) return base::fail("a window labelled " + config.label + " already exists");
    FakeWindow w;
    w.config = config;
    w.url = start_url;
    w.title = config.title;
    w.inner = {static_cast<std::uint32_t>(std::lround(config.width * w.scale)),
               static_cast<std::uint32_t>(std::lround(config.height * w.scale))};
    windows_.emplace(config.label, std::move(w));
    post_page_load(config.label, start_url);
    return {};
}

bool TestBackend::has_window(const std::string& label) const { return windows_.contains(label); }

std::vector<std::string> TestBackend::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
}

base::Result<std::string> TestBackend::url(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return (*w)->url;
}

base::Result<void> TestBackend::navigate(const std::string& label, const std::string& url) {
    auto w = find(label, "navigate");
    if (!w) return std::unexpected(w.error());
    (*w)->url = url;
    (*w)->navigations.push_back(url);
    post_page_load(label, url);
    return {};
}

base::Result<void> TestBackend::reload(const std::string& label) {
    auto w = find(label, "reload");
    if (!w) return std::unexpected(w.error());
    ++(*w)->reloads;
    post_page_load(label, (*w)->url);
    return {};
}

base::Result<void> TestBackend::set_title(const std::string& label, const std::string& title) {
    auto w = find(label, "set_title");
    if (!w) return std::unexpected(w.error());
    (*w)->title = title;
    return {};
}

base::Result<void> TestBackend::set_progress(const std::string& label, std::optional<double> fraction) {
    auto w = find(label, "set_progress");
    if (!w) return std::unexpected(w.error());
    (*w)->progress = fraction;
    return {};
}

base::Result<void> TestBackend::start_dragging(const std::string& label) {
    auto w = find(label, "start_dragging");
    if (!w) return std::unexpected(w.error());
    ++(*w)->drags;
    return {};
}

base::Result<void> TestBackend::toggle_maximize(const std::string& label) {
    auto w = find(label, "toggle_maximize");
    if (!w) return std::unexpected(w.error());
    (*w)->maximized = !(*w)->maximized;
    ++(*w)->maximize_toggles;
    return {};
}

base::Result<void> TestBackend::show(const std::string& label) {
    auto w = find(label, "show");
    if (!w) return std::unexpected(w.error());
    (*w)->visible = true;
    return {};
}

base::Result<void> TestBackend::unminimize(const std::string& label) {
    auto w = find(label, "unminimize");
    if (!w) return std::unexpected(w.error());
    (*w)->minimized = false;
    return {};
}

base::Result<void> TestBackend::set_focus(const std::string& label) {
    auto w = find(label, "set_focus");
    if (!w) return std::unexpected(w.error());
    (*w)->focused = true;
    return {};
}

base::Result<void> TestBackend::maximize(const std::string& label) {
    auto w = find(label, "maximize");
    if (!w) return std::unexpected(w.error());
    (*w)->maximized = true;
    return {};
}

base::Result<bool> TestBackend::is_maximized(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return (*w)->maximized;
}

base::Result<bool> TestBackend::is_minimized(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return (*w)->minimized;
}

base::Result<bool> TestBackend::is_visible(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return (*w)->visible;
}

base::Result<Position> TestBackend::outer_position(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return (*w)->position;
}

base::Result<Size> TestBackend::outer_size(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return (*w)->outer();
}

base::Result<Size> TestBackend::inner_size(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return (*w)->inner;
}

base::Result<void> TestBackend::set_outer_position(const std::string& label, Position p) {
    auto w = find(label, "set_outer_position");
    if (!w) return std::unexpected(w.error());
    (*w)->position = p;
    if (emit_geometry_events) {
        WindowEvent e;
        e.kind = WindowEvent::Kind::Moved;
        e.position = p;
        post([this, label, e] { if (windows_.contains(label)) send_window_event(label, e); });
    }
    return {};
}

base::Result<void> TestBackend::set_inner_size(const std::string& label, Size s) {
    auto w = find(label, "set_inner_size");
    if (!w) return std::unexpected(w.error());
    (*w)->inner = s;
    if (emit_geometry_events) {
        WindowEvent e;
        e.kind = WindowEvent::Kind::Resized;
        e.size = s;
        post([this, label, e] { if (windows_.contains(label)) send_window_event(label, e); });
    }
    return {};
}

base::Result<double> TestBackend::scale_factor(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return (*w)->scale;
}

base::Result<std::optional<Monitor>> TestBackend::current_monitor(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    const auto outer = (*w)->outer();
    const std::int64_t cx = std::int64_t{(*w)->position.x} + outer.width / 2;
    const std::int64_t cy = std::int64_t{(*w)->position.y} + outer.height / 2;
    for (const auto& m : monitors_) {
        const auto& b = m.bounds;
        if (cx >= b.x && cx < std::int64_t{b.x} + b.width && cy >= b.y && cy < std::int64_t{b.y} + b.height) {
            return std::optional<Monitor>(m);
        }
    }
    return std::optional<Monitor>();
}

base::Result<std::optional<Monitor>> TestBackend::primary_monitor() {
    if (!primary_) return std::optional<Monitor>();
    return std::optional<Monitor>(monitors_.at(*primary_));
}

base::Result<std::vector<Monitor>> TestBackend::monitors() { return monitors_; }

// --- Pages, menus, dialogs, opener

void TestBackend::deliver_event(const std::string& label, const std::string& event,
                                const std::string& payload_json) {
    delivered.push_back({label, event, payload_json});
}

void TestBackend::set_menu_bar(const MenuBar& bar) {
    menu_bar = bar;
    menu_changes = 0;
    bar.set_observer([this] {
        ++menu_changes;
        if (menu_sync_pending_.exchange(true)) return;
        post([this] {
            menu_sync_pending_ = false;
            if (menu_bar) menu_sync_.sync(*menu_bar);
        });
    });
    menu_sync_.sync(bar);
}

void TestBackend::show_message(const MessageDialog& dialog, DialogAnswer answer) {
    messages.push_back({dialog, std::move(answer)});
}

void TestBackend::answer_message(std::size_t index, bool confirmed) {
    auto answer = std::exchange(messages.at(index).answer, nullptr);
    if (answer) answer(confirmed);
}

void TestBackend::file_dialog(const std::string& label, bool save, const base::json::Value& options,
                              std::function<void(std::optional<std::string>)> answer) {
    file_dialogs.push_back({label, save, options, std::move(answer)});
}

void TestBackend::answer_file_dialog(std::size_t index, std::optional<std::string> path) {
    auto answer = std::exchange(file_dialogs.at(index).answer, nullptr);
    if (answer) answer(std::move(path));
}

base::Result<void> TestBackend::open_url(const std::string& url) {
    if (open_url_error) return base::fail(*open_url_error);
    opened_urls.push_back(url);
    return {};
}

std::optional<bool> TestBackend::network_metered() {
    ++metered_queries;
    if (on_metered_query) on_metered_query();
    return metered_network;
}

}  // namespace host::testing
