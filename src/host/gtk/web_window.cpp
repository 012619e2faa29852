#include "host/gtk/web_window.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "base/json.h"
#include "host/gtk/bridge_js.h"
#include "host/gtk/gobject.h"
#include "host/gtk/header_bar.h"
#include "host/gtk/local_scheme.h"
#include "host/gtk/monitors.h"
#include "host/gtk/window_icons.h"

namespace host::gtk {

namespace {

// A touchpad swipe shorter than this many logical pixels is not a gesture.
constexpr double swipe_threshold = 10.0;

// The page's minimum as configured, logical pixels.
Size least_page_of(const WindowConfig& config) {
    return Size{static_cast<std::uint32_t>(std::max(0.0, config.min_width)),
                static_cast<std::uint32_t>(std::max(0.0, config.min_height))};
}

}  // namespace

void ScriptPrompt::let_go() {
    if (!dialog) return;
    webkit_script_dialog_close(dialog.get());
    dialog.reset();
}

WebWindow::WebWindow(const WindowConfig& config, const Icon& icon, WebKitWebView* view)
    : label_(config.label),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      view_(view),
      placement_(window_, view_, least_page_of(config)) {
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_default_size(window_, std::max(1, static_cast<int>(config.width)),
                                std::max(1, static_cast<int>(config.height)));
    set_window_icon(window_, icon);
    // An empty, hidden title bar turns on client-side decorations without
    // taking room; the real header bar lies over the page below.
    GtkWidget* no_titlebar = gtk_label_new(nullptr);
    gtk_widget_set_no_show_all(no_titlebar, TRUE);
    gtk_window_set_titlebar(window_, no_titlebar);

    GtkWidget* overlay = gtk_overlay_new();
    // The minimum is the page's: the window's own minimum then includes
    // whatever frame GTK draws around it.
    placement_.fit_minimum();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));

    const HeaderBar header = make_header_bar(config.title_hidden ? nullptr : config.title.c_str());
    grip_ = header.grip;
    menu_slot_ = header.menu_slot;
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), grip_);

    progress_ = GTK_PROGRESS_BAR(gtk_progress_bar_new());
    gtk_widget_set_valign(GTK_WIDGET(progress_), GTK_ALIGN_END);
    gtk_widget_set_no_show_all(GTK_WIDGET(progress_), TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(progress_));
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), GTK_WIDGET(progress_), TRUE);

    gtk_container_add(GTK_CONTAINER(window_), overlay);
}

WebWindow::~WebWindow() {
    for (const auto& [instance, handler] : handlers_) {
        if (g_signal_handler_is_connected(instance, handler)) g_signal_handler_disconnect(instance, handler);
    }
}

template <class Sig>
void WebWindow::listen(gpointer instance, const char* signal, std::function<Sig> body) {
    handlers_.emplace_back(instance, connect<Sig>(instance, signal, std::move(body)));
}

void WebWindow::connect_signals() {
    gtk_widget_add_events(grip_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
    listen<gboolean(GdkEventButton*)>(grip_, "button-press-event", [this](GdkEventButton* e) -> gboolean {
        if (e->button != GDK_BUTTON_PRIMARY) return FALSE;
        on_grip_press(*e);
        return TRUE;
    });
    listen<gboolean(GdkEventMotion*)>(grip_, "motion-notify-event", [this](GdkEventMotion* e) -> gboolean {
        return on_grip_motion(*e) ? TRUE : FALSE;
    });
    listen<gboolean(GdkEventButton*)>(grip_, "button-release-event", [this](GdkEventButton* e) -> gboolean {
        if (e->button == GDK_BUTTON_PRIMARY) on_grip_release();
        return FALSE;
    });
    listen<gboolean(GdkEventWindowState*)>(window_, "window-state-event",
                                           [this](GdkEventWindowState* e) -> gboolean {
                                               on_state_changed(e->new_window_state, e->changed_mask);
                                               return FALSE;
                                           });
    // A page's requestFullscreen(): WebKit then asks the window for it.
    listen<gboolean()>(view_, "enter-fullscreen", [this]() -> gboolean {
        on_fullscreen_asked();
        return FALSE;
    });
    listen<void(WebKitLoadEvent)>(view_, "load-changed",
                                  [this](WebKitLoadEvent kind) { on_load_changed(kind); });
    listen<gboolean(WebKitLoadEvent, const char*, GError*)>(
        view_, "load-failed", [this](WebKitLoadEvent, const char*, GError*) -> gboolean {
            on_load_failed();
            return FALSE;
        });
    // WebKit marks the process unresponsive once it has left a message
    // unanswered for a few seconds: a page in an endless loop, say.
    listen<void(GParamSpec*)>(view_, "notify::is-web-process-responsive", [this](GParamSpec*) {
        if (!webkit_web_view_get_is_web_process_responsive(view_)) on_unresponsive();
    });
}

void WebWindow::show_first(const std::string& url, const std::map<std::string, std::string_view>& assets,
                           bool prefer_dark_theme) {
    // The load starts the web process, the longest step before the page's
    // first paint; showing the window (header bar, theme icons) is done while
    // it starts. Nothing reaches the screen before the main loop runs, so the
    // window appears no later for it.
    shell_.loading(url);
    if (!load_local_page(view_, assets, url)) webkit_web_view_load_uri(view_, url.c_str());
    // Before anything is drawn, so that nothing shows in the other variant
    // first; after the load has begun, since GTK parses the whole theme again.
    if (prefer_dark_theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebWindow::show_menu(const MenuBar& bar, const MenuView::Actions& actions) {
    if (!menus_) menus_ = std::make_unique<MenuView>(window_, menu_slot_, actions);
    menus_->show(bar);
}

void WebWindow::toggle_fullscreen() {
    if (state_ & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_unfullscreen(window_);
    } else {
        on_fullscreen_asked();
        gtk_window_fullscreen(window_);
    }
}

// --- Actions

base::Result<void> WebWindow::perform(const WindowAction& action) {
    std::visit([this](const auto& a) { apply(a); }, action);
    return {};
}

void WebWindow::apply(const Navigate& a) {
    shell_.loading(a.url);
    start_own_load([url = a.url](WebKitWebView* v) { webkit_web_view_load_uri(v, url.c_str()); });
}

void WebWindow::apply(const Reload&) {
    // Whatever the window shows, the application's reload of it goes through.
    if (const char* uri = webkit_web_view_get_uri(view_)) shell_.loading(uri);
    start_own_load([](WebKitWebView* v) { webkit_web_view_reload(v); });
}

void WebWindow::apply(const SetTitle& a) { gtk_window_set_title(window_, a.title.c_str()); }

void WebWindow::apply(const SetProgress& a) {
    GtkWidget* bar = GTK_WIDGET(progress_);
    if (!a.fraction || !std::isfinite(*a.fraction)) {
        gtk_widget_hide(bar);
        return;
    }
    gtk_progress_bar_set_fraction(progress_, std::clamp(*a.fraction, 0.0, 1.0));
    gtk_widget_show(bar);
}

void WebWindow::apply(const StartDragging&) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

void WebWindow::apply(const Show&) { gtk_widget_show(GTK_WIDGET(window_)); }

void WebWindow::apply(const Hide&) {
    // GDK's hide, not GTK's: GTK would forget where the window was, and the
    // window-state store saves its place after this. The caller holds the
    // main loop next, so the unmap must reach the server now.
    gdk_window_hide(gtk_widget_get_window(GTK_WIDGET(window_)));
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
}

void WebWindow::apply(const Unminimize&) { gtk_window_deiconify(window_); }

void WebWindow::apply(const SetFocus&) {
    gtk_window_present(window_);
    // A dialog of the window comes along on top of it: bringing the window
    // forward must not hide the question it is asking.
    const OwnedList toplevels(gtk_window_list_toplevels());
    for (GList* it = toplevels.get(); it; it = it->next) {
        auto* other = GTK_WINDOW(it->data);
        if (GTK_IS_DIALOG(other) && gtk_window_get_transient_for(other) == window_ &&
            gtk_widget_get_visible(GTK_WIDGET(other))) {
            gtk_window_present(other);
        }
    }
}

base::Result<std::string> WebWindow::url() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return std::string(uri ? uri : "");
}

base::Result<bool> WebWindow::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

base::Result<bool> WebWindow::is_fullscreen() const {
    if (state_ & GDK_WINDOW_STATE_FULLSCREEN) return true;
    return fullscreen_asked_at_ != 0 && g_get_monotonic_time() - fullscreen_asked_at_ < answer_wait_us;
}

void WebWindow::on_fullscreen_asked() { fullscreen_asked_at_ = g_get_monotonic_time(); }

base::Result<bool> WebWindow::is_visible() const {
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

// The header bar lies over the page and there is no server-side frame, so
// the window's outer and inner sizes are the same.
base::Result<Size> WebWindow::outer_size() const { return inner_size(); }

base::Result<double> WebWindow::scale_factor() const {
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

void WebWindow::apply(const ToggleMaximize&) { placement_.toggle_maximize(); }

void WebWindow::apply(const Maximize&) { placement_.maximize(); }

void WebWindow::apply(const SetOuterPosition& a) { placement_.move(a.position); }

void WebWindow::apply(const SetInnerSize& a) { placement_.resize(a.size); }

base::Result<bool> WebWindow::is_maximized() const { return placement_.maximized(); }

base::Result<Position> WebWindow::outer_position() const { return placement_.position(); }

base::Result<Size> WebWindow::inner_size() const { return placement_.size(); }

void WebWindow::deliver_event(const std::string& event, const std::string& payload_json) {
    // Both values travel as string literals; the page parses the payload.
    const std::string script = "window.__talvenixDeliver && window.__talvenixDeliver(" +
                               base::json::quote(event) + "," + base::json::quote(payload_json) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, bridge::world_name, nullptr, nullptr,
                                        nullptr, nullptr);
}

base::Result<std::optional<Monitor>> WebWindow::current_monitor() const {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    if (!gdk_window || !display) return std::optional<Monitor>{};
    GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk_window);
    if (!m) return std::optional<Monitor>{};
    return std::optional<Monitor>{describe(m)};
}

// --- What the window system says

void WebWindow::on_state_changed(unsigned new_state, unsigned changed) {
    state_ = new_state;
    // In full screen only the page shows, as in any GTK application;
    // the header bar with the window buttons comes back on leaving.
    if (changed & GDK_WINDOW_STATE_FULLSCREEN) {
        fullscreen_asked_at_ = 0;
        if (grip_) gtk_widget_set_visible(grip_, !(new_state & GDK_WINDOW_STATE_FULLSCREEN));
    }
    placement_.on_state_changed(new_state);
}

void WebWindow::on_grip_press(const GdkEventButton& press) {
    grip_press_.reset();
    if (press.type == GDK_2BUTTON_PRESS) {
        (void)perform(ToggleMaximize{});
    } else if (press.type == GDK_BUTTON_PRESS) {
        grip_press_ = Press{press.x, press.y, press.x_root, press.y_root};
    }
}

bool WebWindow::on_grip_motion(const GdkEventMotion& motion) {
    if (!grip_press_) return false;
    const Press press = *grip_press_;
    if (!gtk_drag_check_threshold(grip_, static_cast<int>(press.x), static_cast<int>(press.y),
                                  static_cast<int>(motion.x), static_cast<int>(motion.y))) {
        return true;
    }
    grip_press_.reset();
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, static_cast<int>(press.x_root),
                               static_cast<int>(press.y_root), motion.time);
    return true;
}

void WebWindow::on_grip_release() { grip_press_.reset(); }

std::optional<double> WebWindow::on_swipe(const GdkEventTouchpadSwipe& swipe) {
    std::optional<double> gesture;
    switch (swipe.phase) {
        case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
            swipe_dx_ = 0;
            swipe_dy_ = 0;
            break;
        case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE:
            swipe_dx_ += swipe.dx;
            swipe_dy_ += swipe.dy;
            break;
        case GDK_TOUCHPAD_GESTURE_PHASE_END:
            if (std::abs(swipe_dx_) > std::abs(swipe_dy_) && std::abs(swipe_dx_) >= swipe_threshold)
                gesture = swipe_dx_;
            swipe_dx_ = 0;
            swipe_dy_ = 0;
            break;
        case GDK_TOUCHPAD_GESTURE_PHASE_CANCEL:
            swipe_dx_ = 0;
            swipe_dy_ = 0;
            break;
    }
    return gesture;
}

// --- What the page does

void WebWindow::give_way(const std::shared_ptr<ScriptPrompt>& prompt) {
    if (prompt->dialog && webkit_script_dialog_get_dialog_type(prompt->dialog.get()) ==
                              WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(prompt->dialog.get(), TRUE);
    }
    prompt->let_go();
    forget_prompt(prompt);
    if (GtkWidget* widget = std::exchange(prompt->widget, nullptr)) gtk_widget_destroy(widget);
}

void WebWindow::add_prompt(std::shared_ptr<ScriptPrompt> prompt) { prompts_.push_back(std::move(prompt)); }

void WebWindow::forget_prompt(const std::shared_ptr<ScriptPrompt>& prompt) { std::erase(prompts_, prompt); }

void WebWindow::start_own_load(std::function<void(WebKitWebView*)> load) {
    for (auto& prompt : std::vector(prompts_)) give_way(prompt);
    // A page already known not to answer would hold the load from the start.
    if (!webkit_web_view_get_is_web_process_responsive(view_)) webkit_web_view_terminate_web_process(view_);
    own_load_ = std::move(load);
    own_load_started_ = false;
    own_load_(view_);
}

void WebWindow::on_load_changed(WebKitLoadEvent kind) {
    // A load of ours is done once it has put a new page in place, ended
    // without one (a 204 answer) or failed.
    if (!own_load_) return;
    if (kind == WEBKIT_LOAD_STARTED) {
        own_load_started_ = true;
    } else if ((kind == WEBKIT_LOAD_COMMITTED || kind == WEBKIT_LOAD_FINISHED) && own_load_started_) {
        own_load_ = nullptr;
    }
}

void WebWindow::on_load_failed() {
    if (own_load_started_) own_load_ = nullptr;
}

void WebWindow::on_unresponsive() {
    if (!own_load_) return;
    // Ending the process may report the load as failed, which forgets it.
    auto load = own_load_;
    // Reported as ended by request, which is no crash; the load then starts
    // the page anew in a process of its own.
    webkit_web_view_terminate_web_process(view_);
    own_load_ = load;
    own_load_started_ = false;
    load(view_);
}

void WebWindow::on_page_gone() {
    for (auto& prompt : std::vector(prompts_)) give_way(prompt);
    own_load_ = nullptr;
}

}  // namespace host::gtk
