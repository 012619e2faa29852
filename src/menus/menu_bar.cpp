#include "menus/menu_bar.h"

#include <string>
#include <vector>

#include "menus/menu_layout.h"
#include "menus/sessions_menu.h"
#include "update/updates.h"

namespace menus {

namespace {

// From here on the updater alone sets its item's label and enabled state.
void hand_update_item_to_updater(const host::App& app, const host::Submenu& menu) {
    auto updates = app.try_state<update::Updates>();
    if (!updates) return;
    for (const auto& entry : menu.items()) {
        auto* item = std::get_if<host::MenuItem>(&entry);
        if (!item) continue;
        auto* fixed = menus::find_item(item->id());
        if (fixed && std::holds_alternative<menus::CheckForUpdates>(fixed->action))
            updates->set_menu_item(*item);
    }
}

}  // namespace

base::Result<host::MenuBar> build_menu(const host::App& app) {
    // The About panel shows the name and the version and nothing else.
    const host::AboutMetadata about{app.config().product_name, app.config().version};

    std::vector<host::Submenu> bar;
    for (const auto& menu : menus::menu_layout()) {
        // The Sessions menu is filled from a menu state, its head included.
        auto built = menu.id == "sessions-menu" ? TRY(menus::sessions_menu())
                                                : TRY(menus::build_fixed_menu(menu, about));
        hand_update_item_to_updater(app, built);
        bar.push_back(std::move(built));
    }
    return host::MenuBar::create(std::move(bar));
}

}  // namespace menus
