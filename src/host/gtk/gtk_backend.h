#pragma once

// The GTK 3 + WebKitGTK 4.1 backend. Every method but post() and
// on_main_thread() runs on the main thread (the core makes sure of it).

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/main_loop.h"
#include "host/navigation_policy.h"

namespace host::gtk {

// How long a move or resize may go unanswered before the window system's
// word counts again (a window manager may refuse or change a request).
inline constexpr std::int64_t answer_wait_us = 2'000'000;

class MenuView;

// A script dialog of the page (alert, confirm, prompt, leaving the page)
// while the user has it: WebKit waits for its answer, the main loop does not.
struct ScriptPrompt {
    using Dialog = Ref<WebKitScriptDialog, webkit_script_dialog_ref, webkit_script_dialog_unref>;
    Dialog dialog;                // held until answered
    GtkWidget* widget = nullptr;  // our dialog window
    GtkWidget* entry = nullptr;   // prompt() only: the text to give back
};

// One top-level window with its web view. The widgets belong to GTK; this
// record lives from creation until the window's "destroy".
struct WebWindow final : BackendWindow {
    ~WebWindow() override;

    base::Result<void> perform(const WindowAction& action) override;
    base::Result<std::string> url() const override;
    base::Result<bool> is_maximized() const override;
    base::Result<bool> is_minimized() const override;
    base::Result<bool> is_fullscreen() const override;
    base::Result<bool> is_visible() const override;
    base::Result<Position> outer_position() const override;
    base::Result<Size> outer_size() const override;
    base::Result<Size> inner_size() const override;
    base::Result<double> scale_factor() const override;
    base::Result<std::optional<Monitor>> current_monitor() const override;
    void deliver_event(const std::string& event, const std::string& payload_json) override;

    // What the window system reports now, requests still on their way aside.
    Position actual_position() const;
    Size actual_size() const;
    // Maximizes now, or once the window system has answered the moves and
    // resizes still on their way.
    void maximize_when_placed();
    void maximize_now();
    // Full screen was asked for (by the menu or the page): until the window
    // system answers, the window counts as in full screen, so that the
    // screen-sized geometry that may come first is not taken for the user's.
    void fullscreen_asked();

    // Answers a script dialog so that the page lets a load go (an alert
    // closes, confirm() gives false, prompt() null, an unload prompt leaves)
    // and forgets it; its window goes.
    void give_way(const std::shared_ptr<ScriptPrompt>& prompt);
    // Starts a load of the application's own, which the page may not hold:
    // open script dialogs are dismissed, an unload prompt is skipped and a
    // page that does not answer has its process ended (see own_load).
    void start_own_load(std::function<void(WebKitWebView*)> load);
    // The page's process no longer answers while a load of ours waits for it.
    void end_unresponsive_page();
    // The page's minimum as configured, or less where the work area of the
    // window's monitor is smaller: a window must fit on its screen.
    void fit_minimum();

    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* menu_slot = nullptr;   // where the menu bar goes, in the header bar
    GtkWidget* header = nullptr;      // the header bar over the page; gone in full screen
    std::shared_ptr<MenuView> menus;  // the menu bar and its shortcuts
    GtkProgressBar* progress = nullptr;
    // What the application last loaded here: the yardstick of every
    // navigation, answer and download the page brings about.
    ShellTarget shell;
    Size least_page;     // the page's configured minimum, logical pixels
    unsigned state = 0;  // the last GdkWindowState
    std::optional<Position> last_position;
    std::optional<Size> last_size;
    // Geometry asked for that the window system has not confirmed yet: X
    // applies moves and resizes later, through the window manager when there
    // is one. Until the answer comes, queries give what was asked, so that a
    // caller that sets and then reads (restore, then keep on screen) works
    // from the geometry it asked for rather than the one before it.
    std::optional<Position> asked_position;
    std::optional<Size> asked_size;
    std::int64_t asked_at = 0;  // monotonic microseconds of the last request
    bool asking(std::int64_t now) const { return now - asked_at < answer_wait_us; }
    // A maximize asked for while a move or resize is on its way waits for
    // their answer: the window manager keeps the geometry from before the
    // maximize as the one to return to, so it must be the one asked for.
    bool maximize_waiting = false;
    unsigned maximize_timer = 0;  // maximizes anyway when no answer comes
    // A press on the header bar, which becomes a window move only once the
    // pointer drags (in the bar's and in root coordinates).
    struct Press {
        double x = 0;
        double y = 0;
        double x_root = 0;
        double y_root = 0;
    };
    std::optional<Press> grip_press;
    double swipe_dx = 0;
    double swipe_dy = 0;
    std::int64_t fullscreen_asked_at = 0;  // monotonic microseconds; 0: not asked
    std::vector<std::shared_ptr<ScriptPrompt>> prompts;
    // A navigation or reload of the application's own that has not yet put a
    // new page in place; run again after the page's process had to be ended.
    std::function<void(WebKitWebView*)> own_load;
    // Whether it has started: until then, what ends is an earlier load.
    bool own_load_started = false;

private:
    // One per WindowAction.
    void apply(const Navigate& a);
    void apply(const Reload& a);
    void apply(const SetTitle& a);
    void apply(const SetProgress& a);
    void apply(const StartDragging& a);
    void apply(const ToggleMaximize& a);
    void apply(const Show& a);
    void apply(const Hide& a);
    void apply(const Unminimize& a);
    void apply(const SetFocus& a);
    void apply(const Maximize& a);
    void apply(const SetOuterPosition& a);
    void apply(const SetInnerSize& a);
    // The least size GTK lets the window take, logical pixels.
    Size smallest_size() const;
    // What the window has beyond the page, logical pixels; none until the
    // page has been laid out.
    Size frame() const;
};

class MenuTrigger;

class GtkBackend final : public Backend {
public:
    GtkBackend();
    ~GtkBackend() override;

    void attach(EventSink* sink, const AppConfig* config) override;

    bool on_main_thread() const override { return main_thread_.current(); }
    void post(std::function<void()> task) override { tasks_.push(std::move(task)); }
    void post_idle(std::function<void()> task) override { idle_tasks_.push(std::move(task)); }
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

    // Brings the menu bar of every window in line with the model.
    void render_menus();

private:
    WebKitWebView* make_web_view(const std::string& label);
    void connect_window_signals(WebWindow& w);
    void connect_grip_signals(const std::string& label, GtkWidget* grip);
    void connect_view_signals(WebWindow& w);
    // Navigations, answers, failed loads: what the page may do to the window.
    void connect_policy_signals(WebWindow& w);
    void connect_page_prompts(WebWindow& w);
    void connect_web_process_signals(WebWindow& w);
    bool on_script_dialog(const std::string& label, WebKitScriptDialog* dialog);
    void on_ipc(const std::string& label, void* value, void* reply);
    // A download from any frame of any window: refused, or saved where the
    // user chooses.
    void on_download(WebKitDownload* download);
    void on_window_destroyed(const std::string& label);
    void render_menu(WebWindow& w);
    void perform_role(const std::string& label, const StandardItem& item);
    void show_about(const std::string& label, const std::optional<AboutMetadata>& about);
    void request_close(const std::string& label);

    MainThread main_thread_;
    TaskQueue tasks_;
    TaskQueue idle_tasks_;
    EventSink* sink_ = nullptr;
    const AppConfig* config_ = nullptr;
    WebKitWebContext* context_ = nullptr;  // kept for the process's life
    std::map<std::string, std::unique_ptr<WebWindow>> windows_;
    std::optional<MenuBar> menu_bar_;
    std::shared_ptr<MenuTrigger> menu_trigger_;
    GtkWidget* about_ = nullptr;   // the About dialog while it is open
    bool icon_files_set_ = false;  // the whole icon set is on its way or there
};

}  // namespace host::gtk
