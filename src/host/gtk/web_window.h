#pragma once

// One top-level window with its web view, and what the window system and the
// page tell it. The widgets belong to GTK; the object lives from creation
// until the window's "destroy".

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/backend.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/menu_view.h"
#include "host/gtk/window_placement.h"
#include "host/navigation_policy.h"

namespace host::gtk {

// A script dialog of the page (alert, confirm, prompt, leaving the page)
// while the user has it: WebKit waits for its answer, the main loop does not.
struct ScriptPrompt {
    using Dialog = Ref<WebKitScriptDialog, webkit_script_dialog_ref, webkit_script_dialog_unref>;
    Dialog dialog;                // held until answered
    GtkWidget* widget = nullptr;  // our dialog window
    GtkWidget* entry = nullptr;   // prompt() only: the text to give back

    // Gives WebKit the answer already set and lets go of the dialog.
    void let_go();
};

class WebWindow final : public BackendWindow {
public:
    // Builds the toplevel around `view`: the header bar laid over the page,
    // the menu bar's slot in it and the progress bar. Nothing shows before
    // show_first().
    WebWindow(const WindowConfig& config, const Icon& icon, WebKitWebView* view);
    // Disconnects the handlers of connect_signals(): the widgets may outlive
    // this object while GTK tears the window down.
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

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

    const std::string& label() const { return label_; }
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    // The event box around the header bar, which moves the window like a title bar.
    GtkWidget* grip() const { return grip_; }
    // What the application last loaded here: the yardstick of every
    // navigation, answer and download the page brings about.
    const ShellTarget& shell() const { return shell_; }

    // Starts loading the first page (local pages from `assets` directly) and
    // shows the window while the web process starts.
    void show_first(const std::string& url, const std::map<std::string, std::string_view>& assets,
                    bool prefer_dark_theme);
    // The menu bar, made on first use, brought in line with `bar`.
    void show_menu(const MenuBar& bar, const MenuView::Actions& actions);
    void toggle_fullscreen();
    // Connects what changes only this window's own state: its header bar's
    // presses, its window state, the page's full-screen requests and what
    // becomes of loads of the application's own. Call once, where the
    // handlers of the view's "load-changed" and "load-failed" are due: they
    // run in the order they were connected.
    void connect_signals();

    // --- What the window system says.
    // Moved, resized or laid out: the Moved and Resized events to report,
    // none for the geometry from before a request on its way.
    std::vector<WindowEvent> on_configure() { return placement_.on_configure(); }
    // Once the reports of a configure are out: a maximize that waited for
    // the placement goes ahead when the window is where it was asked to be.
    void maximize_if_placed() { placement_.maximize_if_placed(); }
    // A touchpad swipe's steps; the horizontal distance once a swipe long
    // enough to be a gesture ends.
    std::optional<double> on_swipe(const GdkEventTouchpadSwipe& swipe);

    // --- What the page does.
    // The page's process ended on its own: the page that asked anything is
    // gone, and with it anything it was loading.
    void on_page_gone();
    // A load of the application's own is on its way: nothing of the page's holds it.
    bool own_load_pending() const { return static_cast<bool>(own_load_); }
    void add_prompt(std::shared_ptr<ScriptPrompt> prompt);
    void forget_prompt(const std::shared_ptr<ScriptPrompt>& prompt);

private:
    template <class Sig>
    void listen(gpointer instance, const char* signal, std::function<Sig> body);

    void on_state_changed(unsigned new_state, unsigned changed);
    // A press only arms a move: moving the window at every press would turn
    // a click, and the first click of a double-click, into a move.
    void on_grip_press(const GdkEventButton& press);
    // Whether the motion belongs to an armed press.
    bool on_grip_motion(const GdkEventMotion& motion);
    void on_grip_release();
    // Full screen was asked for (by the menu or the page): until the window
    // system answers, the window counts as in full screen, so that the
    // screen-sized geometry that may come first is not taken for the user's.
    void on_fullscreen_asked();
    void on_load_changed(WebKitLoadEvent kind);
    void on_load_failed();
    // The page's process no longer answers; a load of ours waiting for it
    // ends it.
    void on_unresponsive();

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

    // Answers a script dialog so that the page lets a load go (an alert
    // closes, confirm() gives false, prompt() null, an unload prompt leaves)
    // and forgets it; its window goes.
    void give_way(const std::shared_ptr<ScriptPrompt>& prompt);
    // Starts a load of the application's own, which the page may not hold:
    // open script dialogs are dismissed, an unload prompt is skipped and a
    // page that does not answer has its process ended (see own_load_).
    void start_own_load(std::function<void(WebKitWebView*)> load);

    std::string label_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* menu_slot_ = nullptr;  // where the menu bar goes, in the header bar
    GtkWidget* grip_ = nullptr;       // the header bar over the page; gone in full screen
    GtkProgressBar* progress_ = nullptr;
    std::unique_ptr<MenuView> menus_;  // the menu bar and its shortcuts
    ShellTarget shell_;
    unsigned state_ = 0;  // the last GdkWindowState
    WindowPlacement placement_;
    // A press on the header bar, which becomes a window move only once the
    // pointer drags (in the bar's and in root coordinates).
    struct Press {
        double x = 0;
        double y = 0;
        double x_root = 0;
        double y_root = 0;
    };
    std::optional<Press> grip_press_;
    double swipe_dx_ = 0;
    double swipe_dy_ = 0;
    std::int64_t fullscreen_asked_at_ = 0;  // monotonic microseconds; 0: not asked
    std::vector<std::shared_ptr<ScriptPrompt>> prompts_;
    // A navigation or reload of the application's own that has not yet put a
    // new page in place; run again after the page's process had to be ended.
    std::function<void(WebKitWebView*)> own_load_;
    // Whether it has started: until then, what ends is an earlier load.
    bool own_load_started_ = false;
    // The handlers connect_signals() made, as (instance, handler id).
    std::vector<std::pair<gpointer, gulong>> handlers_;
};

}  // namespace host::gtk
