/*
 * Builds the menu bar from seven submenus: the application, Edit, View, Go, Sessions, Window and
 * Help menus, with Go and Sessions coming from the menus module. The locally built submenus are
 * chained through the Entries builder, which stops adding at the first failed entry and returns
 * that error from menu(). build_menu returns the first submenu error it meets and builds nothing
 * after it; otherwise it returns the bar in its fixed display order.
 */
#include "main/menu_bar.h"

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
    // Custom items are always created enabled, with an optional shortcut string.
    Entries& item(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt) {
        if (ok()) take(host::MenuItem::create(std::move(id), std::move(text), true, std::move(accelerator)));
        return *this;
    }
    // app_menu passes the About metadata to the About, Hide and Quit roles only.
    Entries& standard(Role role, std::optional<host::AboutMetadata> about = std::nullopt) {
        if (ok()) take(host::StandardItem::create(role, std::move(about)));
        return *this;
    }
    Entries& separator() {
        if (ok()) take(host::Separator::create());
        return *this;
    }
    // Takes an entry that was already created elsewhere, so its creation error is not this
    // builder's concern.
    Entries& entry(MenuEntry e) {
        if (ok()) items_.push_back(std::move(e));
        return *this;
    }
    // The submenu gets an empty id and the collected entries are moved into it, so one builder
    // yields at most one menu.
    base::Result<host::Submenu> menu(std::string title) {
        if (!ok()) return std::unexpected(*error_);
        return host::Submenu::create("", std::move(title), true, std::move(items_));
    }

private:
    bool ok() const { return !error_; }
    template <class T>
    void take(base::Result<T> r) {
        if (r)
            items_.emplace_back(std::move(*r));
        else
            error_ = std::move(r.error());
    }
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

// The update item is made outside the builder because it must exist before the updater is given
// it; its creation error is returned unchanged.
base::Result<host::Submenu> app_menu(const host::App& app, const host::AboutMetadata& about) {
    auto check_updates = host::MenuItem::create("check-updates", "Check for Updates…", true);
    if (!check_updates) return std::unexpected(std::move(check_updates.error()));
    // From here on the updater alone sets this item's label and enabled state.
    if (auto updates = app.try_state<update::Updates>()) updates->set_menu_item(*check_updates);

    // Without an Updates state, the item keeps the fixed label and enabled state it was created
    // with.
    return Entries{}
        .standard(Role::About, about)
        .entry(*check_updates)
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

    // Submenus are built in a different order from the one they take in the bar; a failure returns
    // at once, and the later submenus are not built.
    auto window = window_menu();
    if (!window) return std::unexpected(std::move(window.error()));
    auto view = view_menu();
    if (!view) return std::unexpected(std::move(view.error()));
    auto edit = edit_menu();
    if (!edit) return std::unexpected(std::move(edit.error()));
    auto help = help_menu();
    if (!help) return std::unexpected(std::move(help.error()));
    auto application = app_menu(app, about);
    if (!application) return std::unexpected(std::move(application.error()));
    auto go = menus::go_menu();
    if (!go) return std::unexpected(std::move(go.error()));
    auto sessions = menus::sessions_menu();
    if (!sessions) return std::unexpected(std::move(sessions.error()));

    // The submenus are copied out of their Results into the bar's list in display order, whatever
    // order they were built in.
    return host::MenuBar::create({*application, *edit, *view, *go, *sessions, *window, *help});
}
