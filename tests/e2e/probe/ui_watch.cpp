/*
 * Watches GTK for context menus and dialogs while the program runs and reports each one as a
 * single text line. watch_ui stores the caller's callback and then installs one emission hook on
 * the "map" signal of every widget. Each time a widget is mapped, on_map checks whether it is a
 * menu or a dialog and builds a "POPUP" or "DIALOG" line. The line goes through the stored
 * callback, which must therefore be set before the hook can fire.
 */
#include "ui_watch.h"

#include <gtk/gtk.h>

#include "base/json.h"

namespace probe {
namespace {

// A function-local static that holds the one report callback for the whole process; watch_ui
// assigns it before hooking anything.
std::function<void(const std::string&)>& out() {
    static std::function<void(const std::string&)> say;
    return say;
}

// The label a menu item shows, whichever way it was built (a plain item, an
// item made from a menu model).
std::string item_label(GtkWidget* item) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "---";
    if (const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item)); label && *label) {
        std::string text(label);
        // GTK marks keyboard mnemonics with '_', so "_Quit" is reported as "Quit".
        std::erase(text, '_');
        return text;
    }
    // When the item has no label text of its own, a depth-first search takes the text of the first
    // GtkLabel among its descendants. "?" is reported when there is none.
    std::string found;
    std::function<void(GtkWidget*)> look = [&](GtkWidget* w) {
        if (!found.empty()) return;
        if (GTK_IS_LABEL(w)) {
            found = gtk_label_get_text(GTK_LABEL(w));
        } else if (GTK_IS_CONTAINER(w)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList* c = children; c; c = c->next) look(GTK_WIDGET(c->data));
            g_list_free(children);
        }
    };
    look(item);
    return found.empty() ? "?" : found;
}

void report_menu(GtkMenu* menu) {
    // Submenus of the menu bar are no context menu.
    if (GTK_IS_MENU_ITEM(gtk_menu_get_attach_widget(menu))) return;
    std::string line = "POPUP ";
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    bool first = true;
    for (GList* c = children; c; c = c->next) {
        GtkWidget* item = GTK_WIDGET(c->data);
        // Hidden items and children that are not menu items are left out, so the line lists only
        // what the user can see.
        if (!gtk_widget_get_visible(item) || !GTK_IS_MENU_ITEM(item)) continue;
        line += (first ? "" : "|") + item_label(item);
        first = false;
    }
    g_list_free(children);
    out()(line);
}

std::string dialog_text(GtkWidget* dialog) {
    if (!GTK_IS_MESSAGE_DIALOG(dialog)) return "";
    char* primary = nullptr;
    char* secondary = nullptr;
    // g_object_get hands back newly allocated copies of both properties, which is why both are
    // released with g_free below.
    g_object_get(dialog, "text", &primary, "secondary-text", &secondary, nullptr);
    std::string text = primary ? primary : "";
    // The secondary text is added after a newline only when it is non-empty.
    if (secondary && *secondary) text += "\n" + std::string(secondary);
    g_free(primary);
    g_free(secondary);
    return text;
}

void report_dialog(GtkWidget* dialog) {
    auto v = base::json::Value::object();
    // The runtime GType name tells apart dialog subclasses, such as a message dialog and a plain
    // GtkDialog.
    v.set("type", base::json::Value::from_string(G_OBJECT_TYPE_NAME(dialog)));
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    v.set("title", base::json::Value::from_string(title ? title : ""));
    v.set("text", base::json::Value::from_string(dialog_text(dialog)));
    out()("DIALOG " + base::json::compact(v));
}

gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    // For a signal emission hook, params[0] holds the instance that emitted the signal, here the
    // widget being mapped.
    GObject* widget = G_OBJECT(g_value_get_object(&params[0]));
    if (GTK_IS_MENU(widget)) {
        report_menu(GTK_MENU(widget));
    } else if (GTK_IS_DIALOG(widget)) {
        report_dialog(GTK_WIDGET(widget));
    }
    return TRUE;  // stay hooked
}

}  // namespace

void watch_ui(std::function<void(const std::string&)> say) {
    out() = std::move(say);
    // The classes must exist before their signal can be looked up.
    g_type_ensure(GTK_TYPE_MENU);
    g_type_ensure(GTK_TYPE_DIALOG);
    // Detail 0 with no data makes the hook fire for every "map" emission of every widget class,
    // not only menus and dialogs.
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
}

}  // namespace probe
