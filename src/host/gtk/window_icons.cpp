#include "host/gtk/window_icons.h"

#include <gtk/gtk.h>

namespace host::gtk {

namespace {

GdkPixbuf* decode_png(std::span<const std::uint8_t> file) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    const bool read = gdk_pixbuf_loader_write(loader, file.data(), file.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

bool have_icon_set() {
    GList* icons = gtk_window_get_default_icon_list();
    const bool have = icons != nullptr;
    g_list_free(icons);
    return have;
}

// How large the About dialog shows the logo, logical pixels.
constexpr int about_logo_size = 128;

// The icon of the set that is `size` pixels wide, made from the next larger
// one when the set has no such size (or from the largest).
GdkPixbuf* icon_of_size(int size) {
    GList* icons = gtk_window_get_default_icon_list();
    GdkPixbuf* best = nullptr;
    for (GList* it = icons; it; it = it->next) {
        auto* icon = GDK_PIXBUF(it->data);
        const int width = gdk_pixbuf_get_width(icon);
        const int best_width = best ? gdk_pixbuf_get_width(best) : 0;
        const bool fits = width >= size;
        if (!best || (fits && (best_width < size || width < best_width)) || (!fits && width > best_width))
            best = icon;
    }
    GdkPixbuf* out = nullptr;
    if (best && gdk_pixbuf_get_width(best) == size && gdk_pixbuf_get_height(best) == size) {
        out = GDK_PIXBUF(g_object_ref(best));
    } else if (best) {
        out = gdk_pixbuf_scale_simple(best, size, size, GDK_INTERP_HYPER);
    }
    g_list_free(icons);
    return out;
}

}  // namespace

void set_about_logo(GtkAboutDialog* about) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(about));
    GdkPixbuf* logo = icon_of_size(about_logo_size * scale);
    if (!logo) return;
    // A pixbuf is drawn one pixel a point, blurred at scale 2; a surface
    // that knows its scale is not.
    GObject* image = gtk_widget_get_template_child(GTK_WIDGET(about), GTK_TYPE_ABOUT_DIALOG, "logo_image");
    if (image && GTK_IS_IMAGE(image)) {
        cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(logo, scale, nullptr);
        gtk_image_set_from_surface(GTK_IMAGE(image), surface);
        cairo_surface_destroy(surface);
    } else {
        gtk_about_dialog_set_logo(about, logo);
    }
    g_object_unref(logo);
}

void set_window_icon(GtkWindow* window, const Icon& icon) {
    const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
    if (have_icon_set() || icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) return;
    GdkPixbuf* borrowed = gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    // The pixbuf only borrows the bytes; the window keeps a copy of its own.
    GdkPixbuf* owned = gdk_pixbuf_copy(borrowed);
    gtk_window_set_icon(window, owned);
    g_object_unref(owned);
    g_object_unref(borrowed);
}

void set_icon_files(const std::vector<std::span<const std::uint8_t>>& files) {
    GList* icons = nullptr;
    for (auto file : files) {
        if (GdkPixbuf* pixbuf = decode_png(file)) icons = g_list_append(icons, pixbuf);
    }
    if (!icons) return;
    gtk_window_set_default_icon_list(icons);
    // A window's own icon would win over the set: each falls back to it.
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) gtk_window_set_icon(GTK_WINDOW(it->data), nullptr);
    g_list_free(windows);
    g_list_free_full(icons, g_object_unref);
}

}  // namespace host::gtk
