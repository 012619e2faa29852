#include "host/gtk/window_icons.h"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

namespace {

using Pixbuf = GObjectPtr<GdkPixbuf>;

Pixbuf decode_png(std::span<const std::uint8_t> file) {
    const auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return {};
    const bool read = gdk_pixbuf_loader_write(loader.get(), file.data(), file.size(), nullptr);
    if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !read) return {};
    return Pixbuf::ref(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

bool have_icon_set() { return OwnedList(gtk_window_get_default_icon_list()) != nullptr; }

// How large the About dialog shows the logo, logical pixels.
constexpr int about_logo_size = 128;

// The icon of the set that is `size` pixels wide, made from the next larger
// one when the set has no such size (or from the largest).
Pixbuf icon_of_size(int size) {
    const OwnedList icons(gtk_window_get_default_icon_list());
    GdkPixbuf* best = nullptr;
    for (GList* it = icons.get(); it; it = it->next) {
        auto* icon = GDK_PIXBUF(it->data);
        const int width = gdk_pixbuf_get_width(icon);
        const int best_width = best ? gdk_pixbuf_get_width(best) : 0;
        const bool fits = width >= size;
        if (!best || (fits && (best_width < size || width < best_width)) || (!fits && width > best_width))
            best = icon;
    }
    if (!best) return {};
    if (gdk_pixbuf_get_width(best) == size && gdk_pixbuf_get_height(best) == size) return Pixbuf::ref(best);
    return Pixbuf::adopt(gdk_pixbuf_scale_simple(best, size, size, GDK_INTERP_HYPER));
}

}  // namespace

void set_about_logo(GtkAboutDialog* about) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(about));
    const Pixbuf logo = icon_of_size(about_logo_size * scale);
    if (!logo) return;
    // A pixbuf is drawn one pixel a point, blurred at scale 2; a surface
    // that knows its scale is not.
    GObject* image = gtk_widget_get_template_child(GTK_WIDGET(about), GTK_TYPE_ABOUT_DIALOG, "logo_image");
    if (image && GTK_IS_IMAGE(image)) {
        const Owned<cairo_surface_t, cairo_surface_destroy> surface(
            gdk_cairo_surface_create_from_pixbuf(logo.get(), scale, nullptr));
        gtk_image_set_from_surface(GTK_IMAGE(image), surface.get());
    } else {
        gtk_about_dialog_set_logo(about, logo.get());
    }
}

void set_window_icon(GtkWindow* window, const Icon& icon) {
    const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
    if (have_icon_set() || icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) return;
    const Pixbuf borrowed = Pixbuf::adopt(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    // The pixbuf only borrows the bytes; the window keeps a copy of its own.
    const Pixbuf owned = Pixbuf::adopt(gdk_pixbuf_copy(borrowed.get()));
    gtk_window_set_icon(window, owned.get());
}

void set_icon_files(const std::vector<std::span<const std::uint8_t>>& files) {
    std::vector<Pixbuf> decoded;
    for (auto file : files) {
        if (Pixbuf pixbuf = decode_png(file)) decoded.push_back(std::move(pixbuf));
    }
    if (decoded.empty()) return;
    GList* links = nullptr;
    for (auto it = decoded.rbegin(); it != decoded.rend(); ++it) links = g_list_prepend(links, it->get());
    const OwnedList icons(links);
    gtk_window_set_default_icon_list(icons.get());
    // A window's own icon would win over the set: each falls back to it.
    const OwnedList windows(gtk_window_list_toplevels());
    for (GList* it = windows.get(); it; it = it->next) gtk_window_set_icon(GTK_WINDOW(it->data), nullptr);
}

}  // namespace host::gtk
