// What a page may ask of the user through WebKit. Script dialogs are the
// application's own (titled with its name, never holding the main loop);
// password challenges and printing are refused; the context menu keeps only
// its editing items.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "host/gtk/gobject.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_backend.h"

namespace host::gtk {

namespace {

// The most of a page's text that a dialog shows (Unicode scalar values).
constexpr std::size_t shown_scalars = 2000;

std::string bounded(const char* text) {
    const std::string whole = base::utf8::lossy(text ? text : "");
    const std::string_view kept = base::utf8::take_scalars(whole, shown_scalars);
    return kept.size() == whole.size() ? whole : std::string(kept) + "…";
}

bool editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return true;
        default:
            return false;
    }
}

// Drops everything that belongs to a browser (history, links, images,
// frames, media, inspecting) and the separators left without items on both
// sides.
void keep_editing_items(WebKitContextMenu* menu) {
    // Removing changes the menu's own list: walk a copy of it.
    const OwnedList items(g_list_copy(webkit_context_menu_get_items(menu)));
    bool after_item = false;
    WebKitContextMenuItem* separator = nullptr;  // kept only if an item follows
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (after_item && !separator) {
                separator = item;
            } else {
                webkit_context_menu_remove(menu, item);
            }
        } else if (editing_action(webkit_context_menu_item_get_stock_action(item))) {
            after_item = true;
            separator = nullptr;
        } else {
            webkit_context_menu_remove(menu, item);
        }
    }
    if (separator) webkit_context_menu_remove(menu, separator);
}

}  // namespace

void GtkBackend::connect_page_prompts(WebWindow& w) {
    const std::string label = w.label();
    connect<gboolean(WebKitScriptDialog*)>(w.view(), "script-dialog",
                                           [this, label](WebKitScriptDialog* dialog) -> gboolean {
                                               return on_script_dialog(label, dialog) ? TRUE : FALSE;
                                           });
    // A challenge from any frame would ask for a password on that frame's
    // behalf; the application has no use for one. Going on without
    // credentials hands the frame its 401 answer, as a refused prompt does.
    connect<gboolean(WebKitAuthenticationRequest*)>(
        w.view(), "authenticate", [](WebKitAuthenticationRequest* request) -> gboolean {
            webkit_authentication_request_authenticate(request, nullptr);
            return TRUE;
        });
    // A page that prints again on every close would hold the window for as
    // long as it likes; the application prints nothing.
    connect<gboolean(WebKitPrintOperation*)>(w.view(), "print",
                                             [](WebKitPrintOperation*) -> gboolean { return TRUE; });
    connect<gboolean(WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*)>(
        w.view(), "context-menu", [](WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*) -> gboolean {
            keep_editing_items(menu);
            // Nothing left: no menu at all.
            return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
        });
}

bool GtkBackend::on_script_dialog(const std::string& label, WebKitScriptDialog* dialog) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return false;
    WebWindow& w = *found->second;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    // A load of the application's own is on its way: nothing of the page's
    // holds it. Answered at once: an alert is closed, confirm() gives false,
    // prompt() null, and the page is left.
    if (w.own_load_pending()) {
        if (leaving) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return true;
    }

    auto prompt = std::make_shared<ScriptPrompt>();
    prompt->dialog = ScriptPrompt::Dialog::ref(dialog);
    const std::string text = leaving ? "Are you sure you want to leave this page?"
                                     : bounded(webkit_script_dialog_get_message(dialog));
    GtkWidget* widget =
        gtk_message_dialog_new(w.window(), GTK_DIALOG_DESTROY_WITH_PARENT,
                               type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", text.c_str());
    prompt->widget = widget;
    gtk_window_set_title(GTK_WINDOW(widget), config_ ? config_->product_name.c_str() : "");
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
        gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? "_Stay" : "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? "_Leave" : "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        prompt->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(prompt->entry),
                           bounded(webkit_script_dialog_prompt_get_default_text(dialog)).c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(prompt->entry), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))),
                          prompt->entry);
    }
    // Not modal and never run in a loop of its own: the page waits for the
    // answer, the rest of the application goes on.
    gtk_window_set_modal(GTK_WINDOW(widget), FALSE);
    connect<void(int)>(widget, "response", [this, label, prompt, type](int response) {
        const bool ok = response == GTK_RESPONSE_OK;
        if (prompt->dialog) {
            if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
                webkit_script_dialog_confirm_set_confirmed(prompt->dialog.get(), ok ? TRUE : FALSE);
            if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && ok)
                webkit_script_dialog_prompt_set_text(prompt->dialog.get(),
                                                     gtk_entry_get_text(GTK_ENTRY(prompt->entry)));
        }
        prompt->let_go();
        if (auto again = windows_.find(label); again != windows_.end()) again->second->forget_prompt(prompt);
        if (GtkWidget* gone = std::exchange(prompt->widget, nullptr)) gtk_widget_destroy(gone);
    });
    // Gone with its window, unanswered: the page gets the dismissal's answer.
    connect<void()>(widget, "destroy", [prompt] {
        prompt->widget = nullptr;
        prompt->let_go();
    });
    w.add_prompt(prompt);
    gtk_widget_show_all(widget);
    gtk_window_present(GTK_WINDOW(widget));
    return true;
}

}  // namespace host::gtk
