// Native dialogs and the URL opener.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

#include "base/json.h"
#include "host/gtk/gobject.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_backend.h"
#include "host/gtk/window_icons.h"

namespace host::gtk {

namespace {

// Looks the label up among the open windows; an unknown label gives nullptr, so the dialog opens
// with no parent window.
GtkWindow* parent_of(const std::map<std::string, std::unique_ptr<WebWindow>>& windows,
                     const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second->window();
}

// The returned pointer points into `options` itself and is valid only while it lives; options that
// are not an object, a missing key or a non-string value all give nullptr, and callers then use
// their defaults.
const std::string* text_option(const base::json::Value& options, std::string_view key) {
    if (!options.is_object()) return nullptr;
    const auto* v = options.find(key);
    return v && v->is_string() ? &v->text : nullptr;
}

// Only a JSON true counts: a missing key, a string "true", the number 1 or options that are not an
// object all read as false.
bool flag_option(const base::json::Value& options, std::string_view key) {
    if (!options.is_object()) return false;
    const auto* v = options.find(key);
    return v && v->kind == base::json::Kind::Bool && v->boolean;
}

// {"filters": [{"name": "Images", "extensions": ["png", "jpg"]}]}
void add_filters(GtkFileChooser* chooser, const base::json::Value& options) {
    if (!options.is_object()) return;
    const auto* filters = options.find("filters");
    if (!filters || !filters->is_array()) return;
    // Each object entry becomes one filter, and entries that are not objects are skipped; an entry
    // with extensions ["png", "jpg"] gets the patterns "*.png" and "*.jpg".
    for (const auto& f : filters->items) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        if (const auto* name = f.find("name"); name && name->is_string()) {
            gtk_file_filter_set_name(filter, name->text.c_str());
        }
        if (const auto* exts = f.find("extensions"); exts && exts->is_array()) {
            for (const auto& e : exts->items) {
                if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.text).c_str());
            }
        }
        // An object entry with no usable name or extensions is still added, as a filter with no
        // patterns.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

}  // namespace

void GtkBackend::show_message(const MessageDialog& dialog, DialogAnswer answer) {
    // A parent whose label is no longer registered leaves the dialog without a parent.
    GtkWindow* parent = dialog.parent ? parent_of(windows_, dialog.parent->label()) : nullptr;
    const GtkMessageType type =
        dialog.kind == MessageDialog::Kind::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    // With custom buttons the dialog starts with none and gets them below; otherwise it has a
    // single OK. The title goes through "%s", so a percent sign in it is never read as a format.
    GtkWidget* widget = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               dialog.buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
                                               dialog.title.c_str());
    if (!dialog.text.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.text.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    if (dialog.buttons) {
        // Cancel maps to GTK_RESPONSE_CANCEL and the confirm label to GTK_RESPONSE_ACCEPT, which
        // the handler turns into false and true.
        gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons->second.c_str(), GTK_RESPONSE_CANCEL);
        GtkWidget* confirm =
            gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons->first.c_str(), GTK_RESPONSE_ACCEPT);
        if (dialog.destructive) {
            gtk_style_context_add_class(gtk_widget_get_style_context(confirm),
                                        GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
        }
    }
    // Not modal: the rest of the application keeps working while it is open.
    gtk_window_set_modal(GTK_WINDOW(widget), FALSE);
    // Shared, so that the handler can empty it on the first response and any later emission finds
    // nothing to call.
    auto pending = std::make_shared<DialogAnswer>(std::move(answer));
    connect<void(int)>(widget, "response", [this, widget, pending](int response) {
        // Answered once, whatever ends the dialog (a button, Escape, closing it).
        auto call = std::exchange(*pending, nullptr);
        // The dialog leaves the screen before the answer runs: an answer may
        // hold the main loop for long (the exit stops the server).
        GdkDisplay* display = gtk_widget_get_display(widget);
        gtk_widget_destroy(widget);
        // Flushes the destroy to the display server, so the window is gone before the answer is
        // queued.
        gdk_display_sync(display);
        if (call) {
            // ACCEPT comes from the custom confirm button and OK from the lone default button;
            // Escape, closing and Cancel give other responses and so false.
            const bool confirmed = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK;
            post([call = std::move(call), confirmed] { call(confirmed); });
        }
    });
    gtk_widget_show_all(widget);
}

void GtkBackend::file_dialog(const std::string& label, bool save, const base::json::Value& options,
                             std::function<void(std::optional<std::string>)> answer) {
    // The directory flag only applies to opening; a save dialog always picks a file.
    const bool directory = !save && flag_option(options, "directory");
    const auto action =
        save ? GTK_FILE_CHOOSER_ACTION_SAVE
             : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    const std::string* title = text_option(options, "title");
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title ? title->c_str() : (save ? "Save" : "Open"),
                                    parent_of(windows_, label), action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const std::string* path = text_option(options, "defaultPath")) {
        const auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path->c_str()));
        // When saving to a path that is not an existing folder, the path is split: "/home/u/a.txt"
        // opens /home/u and proposes "a.txt". When opening, an existing folder is opened in, and
        // any other path preselects that file.
        if (save && !g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
            if (const auto folder = GObjectPtr<GFile>::adopt(g_file_get_parent(file.get())))
                gtk_file_chooser_set_current_folder_file(chooser, folder.get(), nullptr);
            const OwnedChars name(g_file_get_basename(file.get()));
            gtk_file_chooser_set_current_name(chooser, name.get());
        } else if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder_file(chooser, file.get(), nullptr);
        } else {
            gtk_file_chooser_set_file(chooser, file.get(), nullptr);
        }
    }
    add_filters(chooser, options);
    auto pending = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(answer));
    connect<void(int)>(native, "response", [native, pending](int response) {
        std::optional<std::string> chosen;
        // Only ACCEPT gives a path; a cancelled or closed dialog, or a chooser that returns no
        // filename, answers with nullopt.
        if (response == GTK_RESPONSE_ACCEPT) {
            if (const OwnedChars name{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))})
                chosen = name.get();
        }
        // Emptied on the first response, so the answer runs at most once.
        if (auto call = std::exchange(*pending, nullptr)) call(chosen);
        // The dialog holds itself until our reference, the one it was made
        // with, goes; that is after this handler has returned.
        on_main_context([last = GObjectPtr<GtkFileChooserNative>::adopt(native)] {});
    });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

base::Result<void> GtkBackend::open_url(const std::string& url) {
    GError* failure = nullptr;
    // If the launch fails without setting a GError, "no application" is reported instead.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &failure)) {
        const OwnedError error(failure);
        return base::fail(error ? error->message : "no application");
    }
    return {};
}

std::optional<bool> GtkBackend::network_metered() {
    // The default monitor is a process-wide singleton that GIO owns.
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    // With no monitor the answer is unknown, given as nullopt rather than false.
    if (!monitor) return std::nullopt;
    return g_network_monitor_get_network_metered(monitor) != FALSE;
}

void GtkBackend::show_about(const std::string& label, const std::optional<AboutMetadata>& about) {
    // One About dialog: another pick brings the open one forward.
    if (about_) {
        gtk_window_present(GTK_WINDOW(about_));
        return;
    }
    GtkWidget* dialog = gtk_about_dialog_new();
    about_ = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&about_));
    // Metadata passed with the menu item wins; otherwise the config's values are used; with
    // neither, both are empty.
    const std::string name = about ? about->name : (config_ ? config_->product_name : "");
    const std::string version = about ? about->version : (config_ ? config_->version : "");
    // Name and version only; the logo is the application's icon.
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), version.c_str());
    set_about_logo(GTK_ABOUT_DIALOG(dialog));
    if (GtkWindow* parent = parent_of(windows_, label))
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // Any response, closing included, destroys the dialog, which in turn clears `about_` through
    // the weak pointer.
    connect<void(int)>(dialog, "response", [dialog](int) { gtk_widget_destroy(dialog); });
    gtk_widget_show(dialog);
}

}  // namespace host::gtk
