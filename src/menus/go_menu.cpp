#include "menus/go_menu.h"

namespace menus {

base::Result<host::Submenu> go_menu() {
    auto back = host::MenuItem::create("nav-back", "Back", false, "CmdOrCtrl+[");
    if (!back) return std::unexpected(std::move(back.error()));
    auto forward = host::MenuItem::create("nav-forward", "Forward", false, "CmdOrCtrl+]");
    if (!forward) return std::unexpected(std::move(forward.error()));
    auto separator = host::Separator::create();
    if (!separator) return std::unexpected(std::move(separator.error()));
    auto all = host::MenuItem::create("go-view-all-sessions", "View All Sessions", true);
    if (!all) return std::unexpected(std::move(all.error()));
    return host::Submenu::create("go-menu", "Go", true, {*back, *forward, *separator, *all});
}

}  // namespace menus
