/*
 * The test backend's main loop is a locked task queue that only pump drains, on the thread that
 * built the backend. Other threads post tasks and wake waiters through queue_cv_, and pump_until
 * and wait_for_task sleep on that condition. Windows are kept by label, monitors as a list with an
 * optional primary index, and dialogs and opened URLs are recorded for the test to answer or read.
 * The menu bar syncs into menu_widgets at once in set_menu_bar, then in one queued task per burst
 * of model changes.
 */
#include "host/testing/test_backend.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "host/testing/test_window.h"

namespace host::testing {

TestBackend::TestBackend() : main_thread_(std::this_thread::get_id()) {
    // One 1920 x 1080 monitor at scale 1.0 is primary until a test calls set_monitors.
    monitors_ = {Monitor{"default", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}};
    primary_ = 0;
}

TestBackend::~TestBackend() {
    // Dropping unrun tasks frees any thread still waiting on one.
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(queue_mutex_);
        // The tasks are swapped out under the lock but destroyed when `left` goes out of scope,
        // after the lock is released.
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
            // The lock is held only to take one task. The task runs unlocked, so it can post more,
            // which this loop also runs.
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
        // Sleeps at most 5 ms, or until a task arrives, then pumps and checks `done` again.
        queue_cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
    }
}

bool TestBackend::wait_for_task(std::chrono::milliseconds limit) {
    std::unique_lock lock(queue_mutex_);
    // True when a task arrived within the limit; nothing is taken from the queue.
    return queue_cv_.wait_for(lock, limit, [&] { return !queue_.empty(); });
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
    // Notifying after unlocking lets a woken waiter take the lock at once.
    queue_cv_.notify_all();
}

// Idle tasks share the one queue, so they run in posting order with all others.
void TestBackend::post_idle(std::function<void()> task) { post(std::move(task)); }

void TestBackend::run() {
    send_ready();
    // pump returns once the queue is empty, so run does not wait for the application to exit.
    pump();
}

void TestBackend::quit() { quit_called_ = true; }

void TestBackend::end_process(int status) {
    // The status is kept for ended_with, and the process end also counts as a quit.
    ended_with_ = status;
    quit();
}

// --- Windows

FakeWindow& TestBackend::window(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) base::panic("no fake window " + label);
    return it->second->fake;
}

void TestBackend::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary) {
    monitors_ = std::move(monitors);
    // An absent or out-of-range primary index leaves none: primary 2 over two monitors gives no
    // primary monitor.
    primary_ = primary && *primary < monitors_.size() ? primary : std::nullopt;
}

base::Result<BackendWindow*> TestBackend::create_window(const WindowConfig& config, const Icon&,
                                                        const std::string& start_url) {
    // Labels must be unique; a second window with the same label fails.
    if (windows_.contains(config.label))
        return base::fail("a window labelled " + config.label + " already exists");
    FakeWindow w;
    w.config = config;
    w.url = start_url;
    w.title = config.title;
    // The inner size is the configured size times the scale, rounded: 1440 x 900 at scale 1.0
    // stays 1440 x 900.
    w.inner = {static_cast<std::uint32_t>(std::lround(config.width * w.scale)),
               static_cast<std::uint32_t>(std::lround(config.height * w.scale))};
    auto& made = windows_[config.label];
    made = std::make_unique<TestWindow>(*this, std::move(w));
    // The start page load is queued and reaches the core on a later pump.
    made->post_page_load(start_url);
    return made.get();
}

base::Result<std::optional<Monitor>> TestBackend::primary_monitor() {
    if (!primary_) return std::optional<Monitor>();
    return std::optional<Monitor>(monitors_.at(*primary_));
}

base::Result<std::vector<Monitor>> TestBackend::monitors() { return monitors_; }

// --- Pages, menus, dialogs, opener

void TestBackend::set_menu_bar(const MenuBar& bar) {
    menu_bar = bar;
    // A new bar restarts the count of observer calls.
    menu_changes = 0;
    bar.set_observer([this] {
        ++menu_changes;
        // exchange gives the old flag, so only the first change of a burst posts a sync. Later
        // changes are only counted until that task runs.
        if (menu_sync_pending_.exchange(true)) return;
        post([this] {
            // The flag clears before the sync, so a change made during the sync posts another.
            menu_sync_pending_ = false;
            // The sync reads the bar as it is now, so a burst of changes costs one pass.
            if (menu_bar) menu_sync_.sync(*menu_bar);
        });
    });
    // The first sync builds every widget immediately, without waiting for a pump.
    menu_sync_.sync(bar);
}

void TestBackend::show_message(const MessageDialog& dialog, DialogAnswer answer) {
    messages.push_back({dialog, std::move(answer)});
}

void TestBackend::answer_message(std::size_t index, bool confirmed) {
    // exchange clears the stored answer, so a second call for the same index does nothing.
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
    // The query is counted and the hook runs before the configured answer is given.
    ++metered_queries;
    if (on_metered_query) on_metered_query();
    return metered_network;
}

}  // namespace host::testing
