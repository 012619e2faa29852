/*
 * Builds the fixed `go-menu` layout with empty About metadata.
 */
#include "menus/go_menu.h"

#include "menus/menu_layout.h"

namespace menus {

base::Result<host::Submenu> go_menu() { return build_fixed_menu(fixed_menu("go-menu"), {}); }

}  // namespace menus
