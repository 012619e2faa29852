#include "host/gtk/window_placement.h"

#include <algorithm>
#include <cmath>

namespace host::gtk {

namespace {

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

std::int32_t to_physical(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
int to_logical(double physical, int scale) { return static_cast<int>(std::lround(physical / scale)); }

}  // namespace

WindowPlacement::WindowPlacement(GtkWindow* window, WebKitWebView* view, Size least_page)
    : window_(window), view_(view), least_page_(least_page) {}

WindowPlacement::~WindowPlacement() {
    if (maximize_timer_ != 0) g_source_remove(maximize_timer_);
}

void WindowPlacement::on_state_changed(unsigned new_state) {
    // Maximized or full screen, the window manager
    // decides the geometry: nothing asked still holds.
    if (new_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) {
        asked_position_.reset();
        asked_size_.reset();
        maximize_waiting_ = false;
    }
}

void WindowPlacement::toggle_maximize() {
    if (maximize_waiting_) {
        // Not maximized yet: toggling only calls the waiting maximize off.
        maximize_waiting_ = false;
    } else if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

void WindowPlacement::move(const Position& position) {
    const int scale = scale_of(window_);
    const int x = to_logical(position.x, scale);
    const int y = to_logical(position.y, scale);
    // A mapped window moves at once but resizes at GTK's next layout: a size
    // asked for before goes out first, or a window manager that shifts a
    // window growing past the screen's edge would undo the move.
    if (asked_size_) gtk_container_check_resize(GTK_CONTAINER(window_));
    gtk_window_move(window_, x, y);
    const Position will{to_physical(x, scale), to_physical(y, scale)};
    // Asking for where it already is brings no answer to wait for.
    if (will == actual_position()) {
        asked_position_.reset();
    } else {
        asked_position_ = will;
        asked_at_ = g_get_monotonic_time();
    }
}

void WindowPlacement::resize(const Size& size) {
    const int scale = scale_of(window_);
    // GTK keeps the window at least as large as the page's minimum plus its
    // frame: that is the size it will take.
    const Size least = smallest_size();
    const int width = std::max({1, static_cast<int>(least.width), to_logical(size.width, scale)});
    const int height = std::max({1, static_cast<int>(least.height), to_logical(size.height, scale)});
    gtk_window_resize(window_, width, height);
    const Size will{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
    if (will == actual_size()) {
        asked_size_.reset();
    } else {
        asked_size_ = will;
        asked_at_ = g_get_monotonic_time();
    }
}

void WindowPlacement::maximize() {
    const bool placing = (asked_position_ || asked_size_) && still_asking();
    if (!placing) {
        maximize_now();
        return;
    }
    maximize_waiting_ = true;
    if (maximize_timer_ != 0) return;
    const auto left_ms =
        static_cast<unsigned>((asked_at_ + answer_wait_us - g_get_monotonic_time()) / 1000 + 1);
    // The timer goes with the window (see the destructor).
    maximize_timer_ = g_timeout_add(
        left_ms,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WindowPlacement*>(data);
            self->maximize_timer_ = 0;
            if (self->maximize_waiting_) self->maximize_now();
            return G_SOURCE_REMOVE;
        },
        this);
}

void WindowPlacement::maximize_now() {
    maximize_waiting_ = false;
    if (maximize_timer_ != 0) {
        g_source_remove(maximize_timer_);
        maximize_timer_ = 0;
    }
    gtk_window_maximize(window_);
}

bool WindowPlacement::maximized() const {
    // A maximize that waits for the placement counts, like geometry asked for.
    return maximize_waiting_ || gtk_window_is_maximized(window_);
}

Position WindowPlacement::actual_position() const {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_, &x, &y);
    const int scale = scale_of(window_);
    return Position{to_physical(x, scale), to_physical(y, scale)};
}

Size WindowPlacement::actual_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_, &width, &height);
    const int scale = scale_of(window_);
    return Size{static_cast<std::uint32_t>(std::max(0, width * scale)),
                static_cast<std::uint32_t>(std::max(0, height * scale))};
}

Size WindowPlacement::frame() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_, &width, &height);
    GtkAllocation page{};
    gtk_widget_get_allocation(GTK_WIDGET(view_), &page);
    if (!gtk_widget_get_realized(GTK_WIDGET(view_)) || page.width <= 1) return {};
    return Size{static_cast<std::uint32_t>(std::max(0, width - page.width)),
                static_cast<std::uint32_t>(std::max(0, height - page.height))};
}

Size WindowPlacement::smallest_size() const {
    int page_width = 0;
    int page_height = 0;
    gtk_widget_get_size_request(GTK_WIDGET(view_), &page_width, &page_height);
    const Size around = frame();
    return Size{static_cast<std::uint32_t>(std::max(0, page_width)) + around.width,
                static_cast<std::uint32_t>(std::max(0, page_height)) + around.height};
}

Position WindowPlacement::position() const {
    if (asked_position_ && still_asking()) return *asked_position_;
    return actual_position();
}

Size WindowPlacement::size() const {
    if (asked_size_ && still_asking()) return *asked_size_;
    return actual_size();
}

bool WindowPlacement::still_asking() const { return asking(g_get_monotonic_time()); }

void WindowPlacement::fit_minimum() {
    if (least_page_.width == 0 && least_page_.height == 0) return;
    // Before the window is shown it has no monitor: it will most likely open
    // on the primary one.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    int width = static_cast<int>(least_page_.width);
    int height = static_cast<int>(least_page_.height);
    if (monitor) {
        GdkRectangle work{};
        gdk_monitor_get_workarea(monitor, &work);
        const Size around = frame();
        width = std::min(width, work.width - static_cast<int>(around.width));
        height = std::min(height, work.height - static_cast<int>(around.height));
    }
    width = std::max(1, width);
    height = std::max(1, height);
    int now_width = 0;
    int now_height = 0;
    gtk_widget_get_size_request(GTK_WIDGET(view_), &now_width, &now_height);
    if (now_width != width || now_height != height)
        gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
}

std::vector<WindowEvent> WindowPlacement::on_configure() {
    // Moved to another monitor, or laid out for the first time: the
    // minimum may have to fit another work area, or a frame now known.
    fit_minimum();
    const Position position = actual_position();
    const Size size = actual_size();
    // The answer to a request: from now on the window system's word counts.
    if (asked_position_ == position) asked_position_.reset();
    if (asked_size_ == size) asked_size_.reset();
    // Anything else while a request is on its way is the geometry from
    // before it (the first placement, say), not a move or resize of the
    // user's: reported, it would overwrite the saved geometry being restored.
    std::vector<WindowEvent> events;
    if ((asked_position_ || asked_size_) && still_asking()) return events;
    if (last_position_ != position) {
        last_position_ = position;
        WindowEvent& event = events.emplace_back();
        event.kind = WindowEvent::Kind::Moved;
        event.position = position;
    }
    if (last_size_ != size) {
        last_size_ = size;
        WindowEvent& event = events.emplace_back();
        event.kind = WindowEvent::Kind::Resized;
        event.size = size;
    }
    return events;
}

void WindowPlacement::maximize_if_placed() {
    // Placed as asked: the window manager now keeps this geometry as the
    // one to return to from the maximize.
    if (maximize_waiting_ && !asked_position_ && !asked_size_) maximize_now();
}

}  // namespace host::gtk
