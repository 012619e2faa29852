// A window's menu bar as GTK widgets. A pick is judged by the model the widget
// is bound to, never by the widget: a change of the model may not be shown yet.

#include "host/gtk/menu_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <variant>

#include "host/gtk/gobject.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_backend.h"
#include "host/gtk/key_combo.h"
#include "host/gtk/menu_trigger.h"

namespace host::gtk {

namespace {

std::optional<KeyCombo> combo_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto parsed = parse_accelerator(*text);
    if (!parsed) return std::nullopt;
    return key_combo(*parsed);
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

// A standard item's label is the role's, shown as written.
std::string literal_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

constexpr const char* standard_key = "talvenix-standard";
constexpr const char* handler_key = "talvenix-activate";

GtkMenuShell* shell_of(GtkWidget* bar, MenuWidgets::Widget parent) {
    if (!parent) return GTK_MENU_SHELL(bar);
    return GTK_MENU_SHELL(gtk_menu_item_get_submenu(GTK_MENU_ITEM(static_cast<GtkWidget*>(parent))));
}

}  // namespace

MenuView::MenuView(GtkWindow* window, GtkWidget* slot, Actions actions)
    : window_(window),
      bar_(gtk_menu_bar_new()),
      accel_(GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new())),
      actions_(std::move(actions)) {
    gtk_window_add_accel_group(window_, accel_.get());
    gtk_container_add(GTK_CONTAINER(slot), bar_);
    gtk_widget_show(bar_);
    // In full screen the header bar goes, and the menu bar with it; GTK only
    // takes the shortcuts of a bar on screen, yet leaving full screen and
    // quitting must still work from the keyboard.
    connect<gboolean(guint)>(bar_, "can-activate-accel", [window](guint) -> gboolean {
        GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
        return shown && (gdk_window_get_state(shown) & GDK_WINDOW_STATE_FULLSCREEN) ? TRUE : FALSE;
    });
}

// Nothing to destroy by hand: the widgets go with the window, and accel_ holds
// the only reference to the shortcuts that is ours.
MenuView::~MenuView() = default;

MenuWidgets::Widget MenuView::create(const EntryLook& look, std::shared_ptr<const MenuBinding> binding) {
    using Kind = EntryLook::Kind;
    GtkWidget* widget = nullptr;
    switch (look.kind) {
        case Kind::Separator:
            return gtk_separator_menu_item_new();
        case Kind::Check:
            widget = gtk_check_menu_item_new_with_mnemonic(mnemonic_text(look.text).c_str());
            gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), look.mark == CheckMark::Radio);
            // Set before "activate" is connected: setting it activates the item.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), look.checked);
            break;
        case Kind::Standard:
            widget = gtk_menu_item_new_with_mnemonic(literal_text(look.text).c_str());
            g_object_set_data(G_OBJECT(widget), standard_key, GINT_TO_POINTER(1));
            break;
        case Kind::Item:
        case Kind::Submenu:
            widget = gtk_menu_item_new_with_mnemonic(mnemonic_text(look.text).c_str());
            break;
    }
    // The model alone decides what can be picked.
    gtk_widget_set_sensitive(widget, look.enabled);
    // The shown shortcut first: the item's label shows its first one.
    set_accelerator(widget, std::nullopt, look.accelerator);
    for (const auto& more : look.more_accelerators) {
        if (auto combo = combo_of(more)) {
            gtk_widget_add_accelerator(widget, "activate", accel_.get(), combo->key,
                                       static_cast<GdkModifierType>(combo->modifiers), GtkAccelFlags{});
        }
    }
    if (look.kind == Kind::Submenu) {
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel_.get());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
        return widget;
    }
    const gulong handler = connect<void()>(widget, "activate", [binding, actions = actions_] {
        // The model decides: a change may not have been shown yet.
        std::visit(
            [&](const auto& entry) {
                using T = std::decay_t<decltype(entry)>;
                if constexpr (std::is_same_v<T, MenuItem>) {
                    if (entry.enabled()) actions.on_pick(entry.id());
                } else if constexpr (std::is_same_v<T, CheckItem>) {
                    if (!entry.enabled()) return;
                    // The mark flips before the pick is reported, so that the
                    // application reads the new state when it handles the pick.
                    entry.set_checked(!entry.checked());
                    actions.on_pick(entry.id());
                } else if constexpr (std::is_same_v<T, StandardItem>) {
                    if (entry.enabled()) actions.on_role(entry);
                }
            },
            binding->entry);
    });
    g_object_set_data(G_OBJECT(widget), handler_key, GSIZE_TO_POINTER(handler));
    return widget;
}

void MenuView::insert(Widget parent, Widget child, std::size_t position) {
    gtk_menu_shell_insert(shell_of(bar_, parent), static_cast<GtkWidget*>(child), static_cast<int>(position));
    gtk_widget_show(static_cast<GtkWidget*>(child));
}

void MenuView::destroy(Widget widget) { gtk_widget_destroy(static_cast<GtkWidget*>(widget)); }

void MenuView::set_text(Widget widget, const std::string& text) {
    auto* item = static_cast<GtkWidget*>(widget);
    const bool standard = g_object_get_data(G_OBJECT(item), standard_key) != nullptr;
    gtk_menu_item_set_label(GTK_MENU_ITEM(item),
                            (standard ? literal_text(text) : mnemonic_text(text)).c_str());
}

void MenuView::set_enabled(Widget widget, bool enabled) {
    gtk_widget_set_sensitive(static_cast<GtkWidget*>(widget), enabled);
}

void MenuView::set_checked(Widget widget, bool checked) {
    auto* item = static_cast<GtkWidget*>(widget);
    // Setting the mark activates the item; that is no pick.
    const auto handler =
        static_cast<gulong>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), handler_key)));
    if (handler) g_signal_handler_block(item, handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    if (handler) g_signal_handler_unblock(item, handler);
}

bool MenuView::checked(Widget widget) const {
    return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(static_cast<GtkWidget*>(widget)));
}

void MenuView::set_accelerator(Widget widget, const std::optional<std::string>& from,
                               const std::optional<std::string>& to) {
    auto* item = static_cast<GtkWidget*>(widget);
    if (auto old = combo_of(from)) {
        gtk_widget_remove_accelerator(item, accel_.get(), old->key,
                                      static_cast<GdkModifierType>(old->modifiers));
    }
    // No check of the model needed when the shortcut fires: GTK does not fire
    // the shortcut of an insensitive item, and set_enabled keeps that in step.
    if (auto combo = combo_of(to)) {
        gtk_widget_add_accelerator(item, "activate", accel_.get(), combo->key,
                                   static_cast<GdkModifierType>(combo->modifiers), GTK_ACCEL_VISIBLE);
    }
}

}  // namespace host::gtk
