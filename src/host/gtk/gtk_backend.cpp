#include "host/gtk/gtk_backend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <variant>

#include "base/json.h"
#include "base/panic.h"
#include "host/gtk/bridge_js.h"
#include "host/gtk/bus_warm_up.h"
#include "host/gtk/gobject.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/local_scheme.h"
#include "host/gtk/make_backend.h"
#include "host/gtk/menu_trigger.h"
#include "host/gtk/process_signals.h"
#include "host/gtk/rendering_path.h"

namespace host::gtk {

namespace {

// Placing a window where it was (and keeping it on screen) needs X11: under
// Wayland a program cannot place its windows. There that is XWayland; the
// other backends only where X11 cannot be had at all. A backend the user
// chose with GDK_BACKEND wins.
void prefer_x11() {
    const char* chosen = std::getenv("GDK_BACKEND");
    if (chosen == nullptr || *chosen == '\0') gdk_set_allowed_backends("x11,*");
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

std::int32_t to_physical(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
int to_logical(double physical, int scale) { return static_cast<int>(std::lround(physical / scale)); }

bool still_asking(const WebWindow& w) { return w.asking(g_get_monotonic_time()); }

// WebKit keeps the pages' data in folders named after the product, where it
// has always kept them, whatever the program's name. Kept for the process's
// life, like the default context it stands for.
WebKitWebContext* web_context(const std::string& product) {
    if (product.empty()) return WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
    const OwnedChars data(g_build_filename(g_get_user_data_dir(), product.c_str(), nullptr));
    const OwnedChars cache(g_build_filename(g_get_user_cache_dir(), product.c_str(), nullptr));
    const auto store = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
    return webkit_web_context_new_with_website_data_manager(store.get());
}

}  // namespace

GtkBackend::GtkBackend() : tasks_(G_PRIORITY_DEFAULT), idle_tasks_(G_PRIORITY_DEFAULT_IDLE) {
    // Without a GPU, WebKit's DMA-BUF renderer and compositing set-up cost
    // hundreds of milliseconds before the first paint and find nothing to use;
    // with one, turning the renderer off would turn hardware acceleration off.
    render_in_software_without_gpu();
    keep_sigusr1_harmless();
    warm_up_session_buses();
    prefer_x11();
    if (!gtk_init_check(nullptr, nullptr)) base::panic("cannot open the display");
    menu_trigger_ = std::make_shared<MenuTrigger>(this);
}

GtkBackend::~GtkBackend() {
    menu_trigger_->detach();
    if (about_) g_object_remove_weak_pointer(G_OBJECT(about_), reinterpret_cast<gpointer*>(&about_));
}

void GtkBackend::attach(EventSink* sink, const AppConfig* config) {
    sink_ = sink;
    config_ = config;
    // The windows' class and the program's name are the identifier, as the
    // desktop file that goes with the bundle says.
    if (!config_->identifier.empty()) {
        g_set_prgname(config_->identifier.c_str());
        gdk_set_program_class(config_->identifier.c_str());
    }
    context_ = web_context(config_->product_name);
    register_local_scheme(context_, &config_->assets);
    connect<void(WebKitDownload*)>(context_, "download-started",
                                   [this](WebKitDownload* download) { on_download(download); });
}

void GtkBackend::run() {
    tasks_.push([this] { sink_->ready(); });
    watch_stop_signals([this](int signal_number) { sink_->stop_signal(signal_number); });
    gtk_main();
}

void GtkBackend::quit() { gtk_main_quit(); }

void GtkBackend::end_process(int status) { end_now(status); }

// --- One window

WebWindow::~WebWindow() {
    if (maximize_timer != 0) g_source_remove(maximize_timer);
}

base::Result<void> WebWindow::perform(const WindowAction& action) {
    std::visit([this](const auto& a) { apply(a); }, action);
    return {};
}

void WebWindow::apply(const Navigate& a) {
    shell.loading(a.url);
    start_own_load([url = a.url](WebKitWebView* v) { webkit_web_view_load_uri(v, url.c_str()); });
}

void WebWindow::apply(const Reload&) {
    // Whatever the window shows, the application's reload of it goes through.
    if (const char* uri = webkit_web_view_get_uri(view)) shell.loading(uri);
    start_own_load([](WebKitWebView* v) { webkit_web_view_reload(v); });
}

void WebWindow::apply(const SetTitle& a) { gtk_window_set_title(window, a.title.c_str()); }

void WebWindow::apply(const SetProgress& a) {
    GtkWidget* bar = GTK_WIDGET(progress);
    if (!a.fraction || !std::isfinite(*a.fraction)) {
        gtk_widget_hide(bar);
        return;
    }
    gtk_progress_bar_set_fraction(progress, std::clamp(*a.fraction, 0.0, 1.0));
    gtk_widget_show(bar);
}

void WebWindow::apply(const StartDragging&) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

void WebWindow::apply(const ToggleMaximize&) {
    if (maximize_waiting) {
        // Not maximized yet: toggling only calls the waiting maximize off.
        maximize_waiting = false;
    } else if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
}

void WebWindow::apply(const Show&) { gtk_widget_show(GTK_WIDGET(window)); }

void WebWindow::apply(const Hide&) {
    // GDK's hide, not GTK's: GTK would forget where the window was, and the
    // window-state store saves its place after this. The caller holds the
    // main loop next, so the unmap must reach the server now.
    gdk_window_hide(gtk_widget_get_window(GTK_WIDGET(window)));
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window)));
}

void WebWindow::apply(const Unminimize&) { gtk_window_deiconify(window); }

void WebWindow::apply(const SetFocus&) {
    gtk_window_present(window);
    // A dialog of the window comes along on top of it: bringing the window
    // forward must not hide the question it is asking.
    const OwnedList toplevels(gtk_window_list_toplevels());
    for (GList* it = toplevels.get(); it; it = it->next) {
        auto* other = GTK_WINDOW(it->data);
        if (GTK_IS_DIALOG(other) && gtk_window_get_transient_for(other) == window &&
            gtk_widget_get_visible(GTK_WIDGET(other))) {
            gtk_window_present(other);
        }
    }
}

void WebWindow::apply(const Maximize&) { maximize_when_placed(); }

void WebWindow::apply(const SetOuterPosition& a) {
    const int scale = scale_of(window);
    const int x = to_logical(a.position.x, scale);
    const int y = to_logical(a.position.y, scale);
    // A mapped window moves at once but resizes at GTK's next layout: a size
    // asked for before goes out first, or a window manager that shifts a
    // window growing past the screen's edge would undo the move.
    if (asked_size) gtk_container_check_resize(GTK_CONTAINER(window));
    gtk_window_move(window, x, y);
    const Position will{to_physical(x, scale), to_physical(y, scale)};
    // Asking for where it already is brings no answer to wait for.
    if (will == actual_position()) {
        asked_position.reset();
    } else {
        asked_position = will;
        asked_at = g_get_monotonic_time();
    }
}

void WebWindow::apply(const SetInnerSize& a) {
    const int scale = scale_of(window);
    // GTK keeps the window at least as large as the page's minimum plus its
    // frame: that is the size it will take.
    const Size least = smallest_size();
    const int width = std::max({1, static_cast<int>(least.width), to_logical(a.size.width, scale)});
    const int height = std::max({1, static_cast<int>(least.height), to_logical(a.size.height, scale)});
    gtk_window_resize(window, width, height);
    const Size will{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
    if (will == actual_size()) {
        asked_size.reset();
    } else {
        asked_size = will;
        asked_at = g_get_monotonic_time();
    }
}

void WebWindow::maximize_when_placed() {
    const bool placing = (asked_position || asked_size) && still_asking(*this);
    if (!placing) {
        maximize_now();
        return;
    }
    maximize_waiting = true;
    if (maximize_timer != 0) return;
    const auto left_ms =
        static_cast<unsigned>((asked_at + answer_wait_us - g_get_monotonic_time()) / 1000 + 1);
    // The timer goes with the window (see the destructor).
    maximize_timer = g_timeout_add(
        left_ms,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WebWindow*>(data);
            self->maximize_timer = 0;
            if (self->maximize_waiting) self->maximize_now();
            return G_SOURCE_REMOVE;
        },
        this);
}

void WebWindow::maximize_now() {
    maximize_waiting = false;
    if (maximize_timer != 0) {
        g_source_remove(maximize_timer);
        maximize_timer = 0;
    }
    gtk_window_maximize(window);
}

base::Result<std::string> WebWindow::url() const {
    const char* uri = webkit_web_view_get_uri(view);
    return std::string(uri ? uri : "");
}

base::Result<bool> WebWindow::is_maximized() const {
    // A maximize that waits for the placement counts, like geometry asked for.
    return maximize_waiting || gtk_window_is_maximized(window);
}

base::Result<bool> WebWindow::is_minimized() const { return (state & GDK_WINDOW_STATE_ICONIFIED) != 0; }

base::Result<bool> WebWindow::is_fullscreen() const {
    if (state & GDK_WINDOW_STATE_FULLSCREEN) return true;
    return fullscreen_asked_at != 0 && g_get_monotonic_time() - fullscreen_asked_at < answer_wait_us;
}

void WebWindow::fullscreen_asked() { fullscreen_asked_at = g_get_monotonic_time(); }

base::Result<bool> WebWindow::is_visible() const {
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)));
}

Position WebWindow::actual_position() const {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    const int scale = scale_of(window);
    return Position{to_physical(x, scale), to_physical(y, scale)};
}

Size WebWindow::actual_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    const int scale = scale_of(window);
    return Size{static_cast<std::uint32_t>(std::max(0, width * scale)),
                static_cast<std::uint32_t>(std::max(0, height * scale))};
}

Size WebWindow::frame() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    GtkAllocation page{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &page);
    if (!gtk_widget_get_realized(GTK_WIDGET(view)) || page.width <= 1) return {};
    return Size{static_cast<std::uint32_t>(std::max(0, width - page.width)),
                static_cast<std::uint32_t>(std::max(0, height - page.height))};
}

Size WebWindow::smallest_size() const {
    int page_width = 0;
    int page_height = 0;
    gtk_widget_get_size_request(GTK_WIDGET(view), &page_width, &page_height);
    const Size around = frame();
    return Size{static_cast<std::uint32_t>(std::max(0, page_width)) + around.width,
                static_cast<std::uint32_t>(std::max(0, page_height)) + around.height};
}

base::Result<Position> WebWindow::outer_position() const {
    if (asked_position && still_asking(*this)) return *asked_position;
    return actual_position();
}

// The header bar lies over the page and there is no server-side frame, so
// the window's outer and inner sizes are the same.
base::Result<Size> WebWindow::outer_size() const { return inner_size(); }

base::Result<Size> WebWindow::inner_size() const {
    if (asked_size && still_asking(*this)) return *asked_size;
    return actual_size();
}

base::Result<double> WebWindow::scale_factor() const { return static_cast<double>(scale_of(window)); }

void WebWindow::deliver_event(const std::string& event, const std::string& payload_json) {
    // Both values travel as string literals; the page parses the payload.
    const std::string script = "window.__talvenixDeliver && window.__talvenixDeliver(" +
                               base::json::quote(event) + "," + base::json::quote(payload_json) + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, bridge::world_name, nullptr, nullptr,
                                        nullptr, nullptr);
}

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace host::gtk
