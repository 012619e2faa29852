// Monitors as GDK sees them, in physical pixels.

#include "host/gtk/monitors.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "host/gtk/gtk_backend.h"

namespace host::gtk {

namespace {

// Scales GDK's logical rectangle by the monitor's integer factor and clamps a negative width or
// height to 0 before the unsigned cast; at scale 2, a 1920x1080 area at x 1920 becomes 3840x2160
// at x 3840.
Rect physical(const GdkRectangle& r, int scale) {
    return Rect{r.x * scale, r.y * scale, static_cast<std::uint32_t>(std::max(0, r.width * scale)),
                static_cast<std::uint32_t>(std::max(0, r.height * scale))};
}

}  // namespace

// Bounds and work area are scaled by the same factor, so they stay comparable; a missing model
// name becomes an empty string.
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

base::Result<std::vector<Monitor>> GtkBackend::monitors() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> all;
    // With no default display the result is an empty list, not an error.
    if (!display) return all;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        // A null monitor at an index is skipped, so the list can hold fewer than count entries.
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
    // No primary and no monitor at all gives an empty optional rather than an error.
    if (!m) return std::optional<Monitor>{};
    return std::optional<Monitor>{describe(m)};
}

}  // namespace host::gtk
