// The menu bar: rendered from the shared model into a GtkMenuBar in each
// window's header bar, and rendered again after every change of the model.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <type_traits>
#include <variant>

#include "host/gtk/gobject.h"
#include "host/gtk/gtk_backend.h"
#include "host/gtk/key_combo.h"
#include "host/gtk/menu_trigger.h"

namespace host::gtk {

void MenuTrigger::changed() {
    std::lock_guard lock(mutex_);
    if (!owner_ || pending_) return;
    pending_ = true;
    on_main_context([self = shared_from_this()] { self->render(); });
}

void MenuTrigger::render() {
    GtkBackend* owner = nullptr;
    {
        std::lock_guard lock(mutex_);
        pending_ = false;
        owner = owner_;
    }
    if (owner) owner->render_menus();
}

void MenuTrigger::detach() {
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
}

void GtkBackend::set_menu_bar(const MenuBar& bar) {
    menu_bar_ = bar;
    bar.set_observer([trigger = menu_trigger_] { trigger->changed(); });
    render_menus();
}

void GtkBackend::render_menus() {
    for (auto& [label, w] : windows_) render_menu(*w);
}

namespace {

// Roles this platform has no action for: shown, but never enabled.
bool role_available(Role role) {
    return role != Role::Services && role != Role::Hide && role != Role::HideOthers;
}

void add_shortcut(GtkWidget* item, GtkAccelGroup* accel, const std::optional<std::string>& text) {
    if (!text) return;
    auto parsed = parse_accelerator(*text);
    if (!parsed) return;
    auto combo = key_combo(*parsed);
    if (!combo) return;
    // GTK does not fire the shortcut of an insensitive item.
    gtk_widget_add_accelerator(item, "activate", accel, combo->key, static_cast<GdkModifierType>(combo->modifiers),
                               GTK_ACCEL_VISIBLE);
}

// Menu texts use "&" to mark a mnemonic and "&&" for a literal "&"; GTK marks
// mnemonics with "_" instead.
std::string mnemonic_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += "__";
        } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (c == '&') {
            out += '_';
        } else {
            out += c;
        }
    }
    return out;
}

GtkWidget* labelled_item(const std::string& text) {
    return gtk_menu_item_new_with_mnemonic(mnemonic_text(text).c_str());
}

}  // namespace

// Builds the items of one menu; `on_role` and `on_pick` receive activations.
struct MenuBuilderGtk {
    GtkAccelGroup* accel;
    std::function<void(const StandardItem&)> on_role;
    std::function<void(const std::string&)> on_pick;

    GtkWidget* item_for(const MenuEntry& entry) const {
        return std::visit([this](const auto& e) { return make(e); }, entry);
    }

    GtkWidget* make(const MenuItem& item) const {
        GtkWidget* widget = labelled_item(item.text());
        gtk_widget_set_sensitive(widget, item.enabled());
        add_shortcut(widget, accel, item.accelerator());
        connect<void()>(widget, "activate", [item, pick = on_pick] {
            // The model decides: a change may not have been rendered yet.
            if (item.enabled()) pick(item.id());
        });
        return widget;
    }

    GtkWidget* make(const CheckItem& item) const {
        GtkWidget* widget = gtk_check_menu_item_new_with_mnemonic(mnemonic_text(item.text()).c_str());
        // Set before "activate" is connected: setting it activates the item.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked());
        gtk_widget_set_sensitive(widget, item.enabled());
        connect<void()>(widget, "activate", [item, pick = on_pick] {
            if (!item.enabled()) return;
            // The mark flips before the pick is reported.
            item.set_checked(!item.checked());
            pick(item.id());
        });
        return widget;
    }

    GtkWidget* make(const Separator&) const { return gtk_separator_menu_item_new(); }

    GtkWidget* make(const StandardItem& item) const {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text().c_str());
        const bool enabled = item.enabled() && role_available(item.role());
        gtk_widget_set_sensitive(widget, enabled);
        add_shortcut(widget, accel, item.accelerator());
        if (enabled) {
            connect<void()>(widget, "activate", [item, act = on_role] { act(item); });
        }
        return widget;
    }

    GtkWidget* make(const Submenu& submenu) const {
        GtkWidget* widget = labelled_item(submenu.text());
        gtk_widget_set_sensitive(widget, submenu.enabled());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel);
        for (const auto& entry : submenu.items()) gtk_menu_shell_append(GTK_MENU_SHELL(menu), item_for(entry));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
        return widget;
    }
};

void GtkBackend::render_menu(WebWindow& w) {
    if (w.menu_bar) {
        gtk_widget_destroy(w.menu_bar);
        w.menu_bar = nullptr;
    }
    if (w.accel) {
        gtk_window_remove_accel_group(w.window, w.accel);
        g_object_unref(w.accel);
        w.accel = nullptr;
    }
    if (!menu_bar_) return;
    w.accel = gtk_accel_group_new();
    gtk_window_add_accel_group(w.window, w.accel);
    const std::string label = w.label;
    MenuBuilderGtk builder{
        w.accel,
        [this, label](const StandardItem& item) { perform_role(label, item); },
        [this](const std::string& id) {
            if (sink_) sink_->menu_pick(id);
        },
    };
    w.menu_bar = gtk_menu_bar_new();
    for (const auto& submenu : menu_bar_->menus()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(w.menu_bar), builder.make(submenu));
    }
    gtk_container_add(GTK_CONTAINER(w.menu_slot), w.menu_bar);
    gtk_widget_show_all(w.menu_bar);
}

void GtkBackend::perform_role(const std::string& label, const StandardItem& item) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    WebWindow& w = *it->second;
    const Role role = item.role();
    const auto edit = [&](const char* command) { webkit_web_view_execute_editing_command(w.view, command); };
    switch (role) {
        case Role::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
        case Role::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
        case Role::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
        case Role::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
        case Role::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
        case Role::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
        case Role::Quit:
            // The core asks the termination handler and exits when it agrees.
            if (sink_) sink_->termination_requested();
            break;
        case Role::CloseWindow: request_close(label); break;
        case Role::Minimize: gtk_window_iconify(w.window); break;
        case Role::Maximize: (void)toggle_maximize(label); break;
        case Role::Fullscreen:
            if (w.state & GDK_WINDOW_STATE_FULLSCREEN) {
                gtk_window_unfullscreen(w.window);
            } else {
                gtk_window_fullscreen(w.window);
            }
            break;
        case Role::About: show_about(label, item.about()); break;
        case Role::Services:
        case Role::Hide:
        case Role::HideOthers: break;
    }
}

}  // namespace host::gtk
