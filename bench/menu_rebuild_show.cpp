// The yardstick for menu_update_bench.py: the menu bar destroyed and built
// anew at every change of the model, the way it was done before menus were
// changed in place. Linked into bench_menu_rebuild_shell in place of the
// shipped src/host/gtk/menu_view_show.cpp.

#include <gtk/gtk.h>

#include <memory>

#include "host/gtk/menu_view.h"

namespace host::gtk {

void MenuView::show(const MenuBar& bar) {
    // Each top-level menu goes with its items and their shortcuts; the sync
    // that follows then starts from an empty bar, as the first one does.
    gtk_container_foreach(
        GTK_CONTAINER(bar_), [](GtkWidget* widget, gpointer) { gtk_widget_destroy(widget); }, nullptr);
    std::destroy_at(&sync_);
    std::construct_at(&sync_, *this);
    sync_.sync(bar);
}

}  // namespace host::gtk
