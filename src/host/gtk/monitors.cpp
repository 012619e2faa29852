// Monitors as GDK sees them, in physical pixels, and the window's minimum
// fitted to its monitor.

#include <gtk/gtk.h>

#include <algorithm>

#include "host/gtk/gtk_backend.h"

namespace host::gtk {

namespace {

Rect physical(const GdkRectangle& r, int scale) {
    return Rect{r.x * scale, r.y * scale, static_cast<std::uint32_t>(std::max(0, r.width * scale)),
                static_cast<std::uint32_t>(std::max(0, r.height * scale))};
}

Monitor describe(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle bounds{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &bounds);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model ? model : "", physical(bounds, scale), physical(work, scale),
                   static_cast<double>(scale)};
}

}  // namespace

base::Result<std::vector<Monitor>> GtkBackend::monitors() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> all;
    if (!display) return all;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* m = gdk_display_get_monitor(display, i)) all.push_back(describe(m));
    }
    return all;
}

base::Result<std::optional<Monitor>> GtkBackend::primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::optional<Monitor>{};
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // X servers without RandR output priorities name no primary; the first stands in.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::optional<Monitor>{};
    return std::optional<Monitor>{describe(m)};
}

base::Result<std::optional<Monitor>> WebWindow::current_monitor() const {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!gdk_window || !display) return std::optional<Monitor>{};
    GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk_window);
    if (!m) return std::optional<Monitor>{};
    return std::optional<Monitor>{describe(m)};
}

void WebWindow::fit_minimum() {
    if (least_page.width == 0 && least_page.height == 0) return;
    // Before the window is shown it has no monitor: it will most likely open
    // on the primary one.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    int width = static_cast<int>(least_page.width);
    int height = static_cast<int>(least_page.height);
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
    gtk_widget_get_size_request(GTK_WIDGET(view), &now_width, &now_height);
    if (now_width != width || now_height != height)
        gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
}

}  // namespace host::gtk
