/*
 * Builds the header bar that a window lays over its page: window buttons, an optional title, an
 * empty box for the menu bar, and an event box around it all that serves as a drag handle. The
 * overlay style sheet is installed once per process, on the first header's screen; each header
 * only joins its class.
 */
#include "host/gtk/header_bar.h"

#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

namespace {

// The header bar is transparent so the page shows under it, as under an
// overlay title bar; the menu bar keeps a backing of its own to stay readable.
constexpr const char* header_css = R"CSS(
headerbar.talvenix-overlay, headerbar.talvenix-overlay:backdrop {
  background: none; box-shadow: none; border: none;
}
headerbar.talvenix-overlay menubar {
  background-color: alpha(@theme_bg_color, 0.92); border: none; border-radius: 6px; box-shadow: none;
}
)CSS";

void style_header(GtkWidget* header) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        // The screen keeps its own reference to the provider, so dropping this one at the end of
        // the block leaves the style in place.
        const auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), header_css, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(header),
                                                  GTK_STYLE_PROVIDER(provider.get()),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(header), "talvenix-overlay");
}

}  // namespace

HeaderBar make_header_bar(const char* title) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    // Nothing before the colon, so all three buttons sit at the end of the bar.
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":minimize,maximize,close");
    if (title) gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title);
    style_header(bar);
    HeaderBar header;
    header.menu_slot = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), header.menu_slot);
    header.grip = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(header.grip), bar);
    // Keeps the grip at its natural height at the top instead of stretching over the page below.
    gtk_widget_set_valign(header.grip, GTK_ALIGN_START);
    return header;
}

}  // namespace host::gtk
