// Downloads: only the application's own, and only to where the user chose.

#include <webkit2/webkit2.h>

#include <string>

#include "base/json.h"
#include "host/gtk/gobject.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_backend.h"
#include "host/navigation_policy.h"

namespace host::gtk {

namespace {

// Longer names than most file systems take are cut.
constexpr std::size_t longest_name = 255;

// The server's name for the file as a plain name in a folder: no folder of
// its own, no more than a file system takes.
std::string file_name(const char* suggested) {
    std::string name = suggested ? suggested : "";
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > longest_name) {
        std::size_t end = longest_name;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
    }
    if (name.empty() || name == "." || name == "..") name = "download";
    return name;
}

std::string download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder ? folder : g_get_home_dir();
}

// Where the save dialog opens: the downloads folder with the suggested name,
// or only the folder when that name is taken by a folder.
base::json::Value dialog_options(const char* suggested) {
    const std::string folder = download_folder();
    const std::string path = folder + "/" + file_name(suggested);
    auto options = base::json::Value::object();
    options.set("defaultPath", base::json::Value::from_string(
                                   g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) ? folder : path));
    return options;
}

}  // namespace

void GtkBackend::on_download(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    const WebWindow* window = nullptr;
    for (const auto& [label, w] : windows_) {
        if (w->view() == view) window = w.get();
    }
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    // Refused before WebKit has asked where to write: nothing is written.
    if (window == nullptr || !download_allowed(window->shell(), uri ? uri : "")) {
        webkit_download_cancel(download);
        return;
    }
    // WebKit holds the data until a destination is set or the download is
    // cancelled; the user's choice sets it.
    connect<gboolean(char*)>(
        download, "decide-destination",
        [this, download, label = window->label()](char* suggested) -> gboolean {
            // Held until the user has answered: the page may go meanwhile.
            file_dialog(
                label, true, dialog_options(suggested),
                [held = GObjectPtr<WebKitDownload>::ref(download)](std::optional<std::string> chosen) {
                    const OwnedChars destination(chosen ? g_filename_to_uri(chosen->c_str(), nullptr, nullptr)
                                                        : nullptr);
                    if (destination) {
                        // The dialog has asked before a file is replaced.
                        webkit_download_set_allow_overwrite(held.get(), TRUE);
                        webkit_download_set_destination(held.get(), destination.get());
                    } else {
                        webkit_download_cancel(held.get());
                    }
                });
            return TRUE;
        });
}

}  // namespace host::gtk
