#include "host/gtk/gtk_backend.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/json.h"
#include "base/panic.h"
#include "host/gtk/bridge_js.h"
#include "host/gtk/bus_warm_up.h"
#include "host/gtk/local_scheme.h"
#include "host/gtk/make_backend.h"
#include "host/gtk/menu_trigger.h"
#include "host/rendering_path.h"

namespace host::gtk {

namespace {

// Without a GPU, WebKit's DMA-BUF renderer and compositing set-up cost
// hundreds of milliseconds before the first paint and find nothing to use;
// with one, turning the renderer off would turn hardware acceleration off.
void prefer_fast_start() { choose_rendering_for_this_process(); }

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

std::int32_t to_physical(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
int to_logical(double physical, int scale) { return static_cast<int>(std::lround(physical / scale)); }

bool still_asking(const WebWindow& w) { return w.asking(g_get_monotonic_time()); }

}  // namespace

GtkBackend::GtkBackend()
    : tasks_(G_PRIORITY_DEFAULT), idle_tasks_(G_PRIORITY_DEFAULT_IDLE) {
    prefer_fast_start();
    warm_up_session_buses();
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
    context_ = webkit_web_context_get_default();
    register_local_scheme(context_, &config_->assets);
}

void GtkBackend::run() {
    tasks_.push([this] { sink_->ready(); });
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        // Lives as long as the process: the sources are never removed.
        auto* source = new std::pair<GtkBackend*, int>(this, signal_number);
        g_unix_signal_add(
            signal_number,
            [](gpointer data) -> gboolean {
                auto* s = static_cast<std::pair<GtkBackend*, int>*>(data);
                s->first->sink_->stop_signal(s->second);
                return G_SOURCE_CONTINUE;
            },
            source);
    }
    gtk_main();
}

void GtkBackend::quit() { gtk_main_quit(); }

void GtkBackend::end_process(int status) { end_now(status); }

base::Result<WebWindow*> GtkBackend::find(const std::string& label) const {
    auto it = windows_.find(label);
    if (it == windows_.end()) return base::fail("no window \"" + label + "\"");
    return it->second.get();
}

std::vector<std::string> GtkBackend::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
}

base::Result<std::string> GtkBackend::url(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    const char* uri = webkit_web_view_get_uri((*w)->view);
    return std::string(uri ? uri : "");
}

base::Result<void> GtkBackend::navigate(const std::string& label, const std::string& url) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    webkit_web_view_load_uri((*w)->view, url.c_str());
    return {};
}

base::Result<void> GtkBackend::reload(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    webkit_web_view_reload((*w)->view);
    return {};
}

base::Result<void> GtkBackend::set_title(const std::string& label, const std::string& title) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    gtk_window_set_title((*w)->window, title.c_str());
    return {};
}

base::Result<void> GtkBackend::set_progress(const std::string& label, std::optional<double> fraction) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    GtkWidget* bar = GTK_WIDGET((*w)->progress);
    if (!fraction || !std::isfinite(*fraction)) {
        gtk_widget_hide(bar);
        return {};
    }
    gtk_progress_bar_set_fraction((*w)->progress, std::clamp(*fraction, 0.0, 1.0));
    gtk_widget_show(bar);
    return {};
}

base::Result<void> GtkBackend::start_dragging(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET((*w)->window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag((*w)->window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return {};
}

base::Result<void> GtkBackend::toggle_maximize(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    WebWindow& win = **w;
    if (win.maximize_waiting) {
        // Not maximized yet: toggling only calls the waiting maximize off.
        win.maximize_waiting = false;
    } else if (gtk_window_is_maximized(win.window)) {
        gtk_window_unmaximize(win.window);
    } else {
        gtk_window_maximize(win.window);
    }
    return {};
}

base::Result<void> GtkBackend::show(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    gtk_widget_show(GTK_WIDGET((*w)->window));
    return {};
}

base::Result<void> GtkBackend::unminimize(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    gtk_window_deiconify((*w)->window);
    return {};
}

base::Result<void> GtkBackend::set_focus(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    gtk_window_present((*w)->window);
    return {};
}

base::Result<void> GtkBackend::maximize(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    maximize_when_placed(**w);
    return {};
}

void GtkBackend::maximize_when_placed(WebWindow& w) {
    const bool placing = (w.asked_position || w.asked_size) && still_asking(w);
    if (!placing) {
        maximize_now(w);
        return;
    }
    w.maximize_waiting = true;
    if (w.maximize_timer != 0) return;
    struct Wait {
        GtkBackend* backend;
        std::string label;
    };
    const auto left_ms =
        static_cast<unsigned>((w.asked_at + answer_wait_us - g_get_monotonic_time()) / 1000 + 1);
    w.maximize_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, left_ms,
        [](gpointer data) -> gboolean {
            auto* wait = static_cast<Wait*>(data);
            if (auto it = wait->backend->windows_.find(wait->label); it != wait->backend->windows_.end()) {
                it->second->maximize_timer = 0;
                if (it->second->maximize_waiting) wait->backend->maximize_now(*it->second);
            }
            return G_SOURCE_REMOVE;
        },
        new Wait{this, w.label}, [](gpointer data) { delete static_cast<Wait*>(data); });
}

void GtkBackend::maximize_now(WebWindow& w) {
    w.maximize_waiting = false;
    if (w.maximize_timer != 0) {
        g_source_remove(w.maximize_timer);
        w.maximize_timer = 0;
    }
    gtk_window_maximize(w.window);
}

base::Result<bool> GtkBackend::is_maximized(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    // A maximize that waits for the placement counts, like geometry asked for.
    return (*w)->maximize_waiting || gtk_window_is_maximized((*w)->window);
}

base::Result<bool> GtkBackend::is_minimized(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return ((*w)->state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

base::Result<bool> GtkBackend::is_visible(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET((*w)->window)));
}

Position GtkBackend::actual_position(const WebWindow& w) {
    int x = 0;
    int y = 0;
    gtk_window_get_position(w.window, &x, &y);
    const int scale = scale_of(w.window);
    return Position{to_physical(x, scale), to_physical(y, scale)};
}

Size GtkBackend::actual_size(const WebWindow& w) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(w.window, &width, &height);
    const int scale = scale_of(w.window);
    return Size{static_cast<std::uint32_t>(std::max(0, width * scale)),
                static_cast<std::uint32_t>(std::max(0, height * scale))};
}

Size GtkBackend::smallest_size(const WebWindow& w) {
    int page_width = 0;
    int page_height = 0;
    gtk_widget_get_size_request(GTK_WIDGET(w.view), &page_width, &page_height);
    // The frame is what the window has beyond the page; unknown (none)
    // until the page has been laid out.
    int width = 0;
    int height = 0;
    gtk_window_get_size(w.window, &width, &height);
    GtkAllocation page{};
    gtk_widget_get_allocation(GTK_WIDGET(w.view), &page);
    const bool laid_out = gtk_widget_get_realized(GTK_WIDGET(w.view)) && page.width > 1;
    const int frame_width = laid_out ? std::max(0, width - page.width) : 0;
    const int frame_height = laid_out ? std::max(0, height - page.height) : 0;
    return Size{static_cast<std::uint32_t>(std::max(0, page_width) + frame_width),
                static_cast<std::uint32_t>(std::max(0, page_height) + frame_height)};
}

base::Result<Position> GtkBackend::outer_position(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    if ((*w)->asked_position && still_asking(**w)) return *(*w)->asked_position;
    return actual_position(**w);
}

// The header bar lies over the page and there is no server-side frame, so
// the window's outer and inner sizes are the same.
base::Result<Size> GtkBackend::outer_size(const std::string& label) { return inner_size(label); }

base::Result<Size> GtkBackend::inner_size(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    if ((*w)->asked_size && still_asking(**w)) return *(*w)->asked_size;
    return actual_size(**w);
}

base::Result<void> GtkBackend::set_outer_position(const std::string& label, Position p) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    WebWindow& win = **w;
    const int scale = scale_of(win.window);
    const int x = to_logical(p.x, scale);
    const int y = to_logical(p.y, scale);
    gtk_window_move(win.window, x, y);
    const Position will{to_physical(x, scale), to_physical(y, scale)};
    // Asking for where it already is brings no answer to wait for.
    if (will == actual_position(win)) {
        win.asked_position.reset();
    } else {
        win.asked_position = will;
        win.asked_at = g_get_monotonic_time();
    }
    return {};
}

base::Result<void> GtkBackend::set_inner_size(const std::string& label, Size s) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    WebWindow& win = **w;
    const int scale = scale_of(win.window);
    // GTK keeps the window at least as large as the page's minimum plus its
    // frame: that is the size it will take.
    const Size least = smallest_size(win);
    const int width = std::max({1, static_cast<int>(least.width), to_logical(s.width, scale)});
    const int height = std::max({1, static_cast<int>(least.height), to_logical(s.height, scale)});
    gtk_window_resize(win.window, width, height);
    const Size will{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
    if (will == actual_size(win)) {
        win.asked_size.reset();
    } else {
        win.asked_size = will;
        win.asked_at = g_get_monotonic_time();
    }
    return {};
}

base::Result<double> GtkBackend::scale_factor(const std::string& label) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    return static_cast<double>(scale_of((*w)->window));
}

void GtkBackend::deliver_event(const std::string& label, const std::string& event,
                               const std::string& payload_json) {
    auto w = find(label);
    if (!w) return;
    // Both values travel as string literals; the page parses the payload.
    const std::string script = "window.__talvenixDeliver && window.__talvenixDeliver(" +
                               base::json::quote(event) + "," + base::json::quote(payload_json) + ");";
    webkit_web_view_evaluate_javascript((*w)->view, script.c_str(), -1, bridge::world_name, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace host::gtk
