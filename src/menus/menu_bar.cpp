#include "menus/menu_bar.h"

#include <optional>
#include <string>
#include <vector>

#include "menus/go_menu.h"
#include "menus/sessions_menu.h"
#include "update/updates.h"

namespace {

using host::MenuEntry;
using host::Role;

// Collects entries until the first failure, which is then kept and returned.
class Entries {
public:
    Entries& item(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt) {
        if (error_) return *this;
        auto made = host::MenuItem::create(std::move(id), std::move(text), true, std::move(accelerator));
        if (made)
            items_.emplace_back(std::move(*made));
        else
            error_ = std::move(made.error());
        return *this;
    }
    Entries& standard(Role role, std::optional<host::AboutMetadata> about = std::nullopt) {
        return entry(host::StandardItem::create(role, std::move(about)));
    }
    Entries& separator() { return entry(host::Separator::create()); }
    Entries& entry(MenuEntry e) {
        if (!error_) items_.push_back(std::move(e));
        return *this;
    }
    base::Result<host::Submenu> menu(std::string title) {
        if (error_) return std::unexpected(*error_);
        return host::Submenu::create("", std::move(title), true, std::move(items_));
    }

private:
    std::vector<MenuEntry> items_;
    std::optional<base::Error> error_;
};

base::Result<host::Submenu> window_menu() {
    return Entries{}
        .standard(Role::Minimize)
        .standard(Role::Maximize)
        .separator()
        .standard(Role::CloseWindow)
        .menu("Window");
}

base::Result<host::Submenu> view_menu() {
    // Zoom goes to the web application; the shell itself changes no zoom.
    return Entries{}
        .item("reload", "Reload", "CmdOrCtrl+R")
        .separator()
        .item("zoom-in", "Zoom In", "CmdOrCtrl+=")
        .item("zoom-out", "Zoom Out", "CmdOrCtrl+-")
        .item("zoom-reset", "Actual Size", "CmdOrCtrl+0")
        .separator()
        .standard(Role::Fullscreen)
        .menu("View");
}

base::Result<host::Submenu> edit_menu() {
    return Entries{}
        .standard(Role::Undo)
        .standard(Role::Redo)
        .separator()
        .standard(Role::Cut)
        .standard(Role::Copy)
        .standard(Role::Paste)
        .standard(Role::SelectAll)
        .menu("Edit");
}

base::Result<host::Submenu> help_menu() {
    return Entries{}.item("user-guide", "User Guide").item("send-feedback", "Send Feedback…").menu("Help");
}

base::Result<host::Submenu> app_menu(const host::App& app, const host::AboutMetadata& about) {
    auto check_updates = TRY(host::MenuItem::create("check-updates", "Check for Updates…", true));
    // From here on the updater alone sets this item's label and enabled state.
    if (auto updates = app.try_state<update::Updates>()) updates->set_menu_item(check_updates);

    return Entries{}
        .standard(Role::About, about)
        .entry(check_updates)
        .separator()
        .item("settings", "Settings…", "CmdOrCtrl+,")
        .separator()
        .standard(Role::Services)
        .separator()
        .standard(Role::Hide, about)
        .standard(Role::HideOthers)
        .separator()
        .standard(Role::Quit, about)
        .menu(about.name);
}

}  // namespace

base::Result<host::MenuBar> build_menu(const host::App& app) {
    // The About panel shows the name and the version and nothing else.
    const host::AboutMetadata about{app.config().product_name, app.config().version};

    auto window = TRY(window_menu());
    auto view = TRY(view_menu());
    auto edit = TRY(edit_menu());
    auto help = TRY(help_menu());
    auto application = TRY(app_menu(app, about));
    auto go = TRY(menus::go_menu());
    auto sessions = TRY(menus::sessions_menu());

    return host::MenuBar::create({application, edit, view, go, sessions, window, help});
}
