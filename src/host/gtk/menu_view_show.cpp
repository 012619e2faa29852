// How a menu bar follows the model: in place, touching only the widgets whose
// entry changed. In a file of its own so that the menu benchmark can build the
// same shell with a full rebuild in its place, to compare against.

#include "host/gtk/menu_view.h"

namespace host::gtk {

void MenuView::show(const MenuBar& bar) { sync_.sync(bar); }

}  // namespace host::gtk
