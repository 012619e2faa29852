#pragma once

#include <gtk/gtk.h>

namespace host::gtk {

struct HeaderBar {
    // An event box around the bar, so that presses on the bar's empty parts
    // can move the window like a title bar does.
    GtkWidget* grip = nullptr;
    GtkWidget* menu_slot = nullptr;  // where the menu bar goes
};

// A header bar to lay over the page, with the window's buttons and `title`
// (none when nullptr); the page shows through it, as under an overlay title bar.
HeaderBar make_header_bar(const char* title);

}  // namespace host::gtk
