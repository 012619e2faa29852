#include "menus/go_menu.h"

namespace menus {

base::Result<host::Submenu> go_menu() {
    auto back = TRY(host::MenuItem::create("nav-back", "Back", false, "CmdOrCtrl+["));
    auto forward = TRY(host::MenuItem::create("nav-forward", "Forward", false, "CmdOrCtrl+]"));
    auto all = TRY(host::MenuItem::create("go-view-all-sessions", "View All Sessions", true));
    return host::Submenu::create("go-menu", "Go", true, {back, forward, host::Separator::create(), all});
}

}  // namespace menus
