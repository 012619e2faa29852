#pragma once

// A backend without a display for unit tests: fake windows and monitors, a
// task queue that the test drains with pump(), and records of everything the
// core asked for (navigations, delivered events, dialogs, opened URLs, the
// menu bar). The thread that creates it is the "main" thread. Methods named
// after toolkit happenings (load_page, ipc, request_close, pick_menu, ...)
// report them to the core as the real toolkit would; call them on the main
// thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "host/backend.h"
#include "host/menu_sync.h"
#include "host/testing/menu_widgets.h"

namespace host::testing {

struct FakeWindow {
    WindowConfig config;
    std::string url;                       // the view's URL: during a navigation, already the destination
    std::string document;                  // the URL its current document committed with
    std::vector<std::string> navigations;  // every Navigate, in order
    int reloads = 0;
    std::string title;
    std::optional<double> progress;
    bool visible = true;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool focused = false;
    int drags = 0;
    int maximize_toggles = 0;
    Position position;  // outer, physical pixels
    Size inner;         // physical pixels
    Size frame;         // outer size minus inner size
    double scale = 1.0;
    // Every operation on this window fails with this text while set.
    std::optional<std::string> fail_with;
    // Changing operations by name, in order: "navigate", "reload", "show",
    // "unminimize", "set_focus", "maximize", "set_outer_position",
    // "set_inner_size", "set_title", "set_progress", "start_dragging",
    // "toggle_maximize".
    std::vector<std::string> calls;

    Size outer() const { return {inner.width + frame.width, inner.height + frame.height}; }
};

struct DeliveredEvent {
    std::string window;
    std::string event;
    std::string payload_json;
};

struct ShownMessage {
    MessageDialog dialog;
    DialogAnswer answer;
};

struct ShownFileDialog {
    std::string window;
    bool save = false;
    base::json::Value options;
    std::function<void(std::optional<std::string>)> answer;
};

// One IPC answer as the bridge would read it.
struct IpcReply {
    bool ok = false;
    base::json::Value value;  // ok
    std::string error;        // not ok
};

class TestBackend : public Backend {
public:
    TestBackend();
    ~TestBackend() override;

    // --- Main loop

    // Runs queued tasks, including those they queue, until none is left.
    // Gives how many ran. Main thread only.
    std::size_t pump();
    // Pumps, waiting for tasks posted from other threads, until `done` gives
    // true (then true) or `limit` has passed (then false). The limit only
    // keeps a broken test from hanging.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits, without running anything, until a task is queued (then true) or
    // `limit` has passed: lets a test act while another thread waits on the
    // main thread.
    bool wait_for_task(std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::optional<int> ended_with() const { return ended_with_; }  // end_process status
    bool quit_called() const { return quit_called_; }

    // --- Windows and monitors

    FakeWindow& window(const std::string& label);  // panics when absent
    // Setters post Moved / Resized events, as a window system reports them later.
    bool emit_geometry_events = true;
    // Created windows, navigations and reloads post Started + Finished page loads.
    bool auto_page_loads = true;
    // Sees every action that reaches a window, before the window applies it.
    std::function<void(const WindowAction&)> before_action;
    // `primary` indexes `monitors`; the current monitor of a window is the one
    // holding the centre of its outer frame.
    void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary = 0);

    // --- As if from the toolkit

    void send_ready();
    // Started, a new document committed, Finished.
    void load_page(const std::string& label, const std::string& url);
    // Started and Finished with no new document, as a 204 answer or a download.
    void load_without_document(const std::string& label, const std::string& url);
    // Started, then the load of `url` fails: the view's URL is its document's
    // again, LoadFailed is reported, then Finished.
    void fail_load(const std::string& label, const std::string& url);
    void send_window_event(const std::string& label, WindowEvent event);
    // A close request; when not prevented the window goes (Destroyed, and
    // the exit after the last one). True when it closed.
    bool request_close(const std::string& label);
    void destroy_window(const std::string& label);
    // Only an enabled entry in enabled menus can be picked; false otherwise.
    // Custom items reach the menu-event handler; the Quit and Close Window
    // standard items act as the toolkit would; other standard items do nothing.
    bool pick_menu(const std::string& id);
    // A click on a shown menu widget: it reports the entry bound to it now.
    bool pick_widget(FakeMenuWidget& widget);
    bool request_termination();
    void stop_signal(int signal_number);
    void swipe(double dx);
    // Sends a raw message from the window's current page; gives the reply
    // when it came before returning.
    std::optional<std::string> ipc(const std::string& label, const std::string& message);
    // Sends {"id":n,"cmd":command,"doc":document,"args":args} from the
    // window's current document and reads the answer.
    std::optional<IpcReply> invoke(const std::string& label, const std::string& command,
                                   const base::json::Value& args = base::json::Value::object());
    static std::optional<IpcReply> read_reply(const std::string& reply_json);

    // --- Records

    std::vector<DeliveredEvent> delivered;
    std::vector<std::string> replies;  // every IPC reply, in order
    std::vector<ShownMessage> messages;
    // Calls the answer of messages[index] (once).
    void answer_message(std::size_t index, bool confirmed);
    std::vector<ShownFileDialog> file_dialogs;
    void answer_file_dialog(std::size_t index, std::optional<std::string> path);
    std::vector<std::string> opened_urls;
    std::optional<std::string> open_url_error;  // makes open_url fail with this text
    // What network_metered answers (nothing: no monitor), and how often it was asked.
    std::optional<bool> metered_network;
    std::atomic<int> metered_queries{0};
    // Runs on the main thread when the question arrives, before the answer.
    std::function<void()> on_metered_query;
    std::optional<MenuBar> menu_bar;
    std::atomic<int> menu_changes{0};  // observer calls since set_menu_bar
    // The bar as shown, synced with the model in one queued task after a burst
    // of changes, as the real backend does; its widget work is counted.
    FakeMenuWidgets menu_widgets;

    // --- Backend

    void attach(EventSink* sink, const AppConfig* config) override;
    bool on_main_thread() const override;
    void post(std::function<void()> task) override;
    void post_idle(std::function<void()> task) override;
    // Sends ready (once), then pumps until the queue is idle and returns.
    void run() override;
    void quit() override;
    void end_process(int status) override;
    base::Result<BackendWindow*> create_window(const WindowConfig& config, const Icon& icon,
                                               const std::string& start_url) override;
    base::Result<std::optional<Monitor>> primary_monitor() override;
    base::Result<std::vector<Monitor>> monitors() override;
    void set_menu_bar(const MenuBar& bar) override;
    void show_message(const MessageDialog& dialog, DialogAnswer answer) override;
    void file_dialog(const std::string& label, bool save, const base::json::Value& options,
                     std::function<void(std::optional<std::string>)> answer) override;
    base::Result<void> open_url(const std::string& url) override;
    std::optional<bool> network_metered() override;

private:
    // The backend's side of a FakeWindow.
    class TestWindow;

    const std::thread::id main_thread_;
    EventSink* sink_ = nullptr;
    const AppConfig* config_ = nullptr;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<std::function<void()>> queue_;

    std::map<std::string, std::unique_ptr<TestWindow>> windows_;
    std::vector<Monitor> monitors_;
    std::optional<std::size_t> primary_;
    std::uint64_t next_ipc_id_ = 1;
    bool ready_sent_ = false;
    bool quit_called_ = false;
    std::optional<int> ended_with_;
    MenuSync menu_sync_{menu_widgets};
    std::atomic<bool> menu_sync_pending_{false};
};

}  // namespace host::testing
