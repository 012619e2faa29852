#include "host/gtk/gtk_backend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/panic.h"
#include "host/gtk/bridge_js.h"
#include "host/gtk/bus_warm_up.h"
#include "host/gtk/gobject.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/ipc_reply.h"
#include "host/gtk/local_scheme.h"
#include "host/gtk/make_backend.h"
#include "host/gtk/menu_trigger.h"
#include "host/gtk/process_signals.h"
#include "host/gtk/rendering_path.h"
#include "host/gtk/window_icons.h"

namespace host::gtk {

namespace {

// Placing a window where it was (and keeping it on screen) needs X11: under
// Wayland a program cannot place its windows. There that is XWayland; the
// other backends only where X11 cannot be had at all. A backend the user
// chose with GDK_BACKEND wins.
void prefer_x11() {
    const char* chosen = std::getenv("GDK_BACKEND");
    if (chosen == nullptr || *chosen == '\0') gdk_set_allowed_backends("x11,*");
}

// WebKit keeps the pages' data in folders named after the product, where it
// has always kept them, whatever the program's name. Kept for the process's
// life, like the default context it stands for.
WebKitWebContext* web_context(const std::string& product) {
    if (product.empty()) return WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
    const OwnedChars data(g_build_filename(g_get_user_data_dir(), product.c_str(), nullptr));
    const OwnedChars cache(g_build_filename(g_get_user_cache_dir(), product.c_str(), nullptr));
    const auto store = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
    return webkit_web_context_new_with_website_data_manager(store.get());
}

using UserScript = Ref<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;

GObjectPtr<WebKitUserContentManager> make_content_manager() {
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Top frame only, in both worlds: no other frame gets a way to invoke.
    const auto hidden = UserScript::adopt(webkit_user_script_new_for_world(
        bridge::private_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge::world_name, nullptr, nullptr));
    const auto shim = UserScript::adopt(
        webkit_user_script_new(bridge::page_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager.get(), hidden.get());
    webkit_user_content_manager_add_script(manager.get(), shim.get());
    return manager;
}

// The page's own editing command for each editing role.
constexpr std::pair<Role, const char*> editing_commands[] = {
    {Role::Undo, WEBKIT_EDITING_COMMAND_UNDO},   {Role::Redo, WEBKIT_EDITING_COMMAND_REDO},
    {Role::Cut, WEBKIT_EDITING_COMMAND_CUT},     {Role::Copy, WEBKIT_EDITING_COMMAND_COPY},
    {Role::Paste, WEBKIT_EDITING_COMMAND_PASTE}, {Role::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

}  // namespace

GtkBackend::GtkBackend() : tasks_(G_PRIORITY_DEFAULT), idle_tasks_(G_PRIORITY_DEFAULT_IDLE) {
    // Without a GPU, WebKit's DMA-BUF renderer and compositing set-up cost
    // hundreds of milliseconds before the first paint and find nothing to use;
    // with one, turning the renderer off would turn hardware acceleration off.
    render_in_software_without_gpu();
    keep_sigusr1_harmless();
    warm_up_session_buses();
    prefer_x11();
    if (!gtk_init_check(nullptr, nullptr)) base::panic("cannot open the display");
    menu_trigger_ = std::make_shared<MenuTrigger>(this);
}

GtkBackend::~GtkBackend() {
    menu_trigger_->detach();
    if (about_) g_object_remove_weak_pointer(G_OBJECT(about_), reinterpret_cast<gpointer*>(&about_));
}

void GtkBackend::attach(EventSink* sink, const AppConfig* config) {
    sink_ = sink;
    config_ = config;
    // The windows' class and the program's name are the identifier, as the
    // desktop file that goes with the bundle says.
    if (!config_->identifier.empty()) {
        g_set_prgname(config_->identifier.c_str());
        gdk_set_program_class(config_->identifier.c_str());
    }
    context_ = web_context(config_->product_name);
    register_local_scheme(context_, &config_->assets);
    connect<void(WebKitDownload*)>(context_, "download-started",
                                   [this](WebKitDownload* download) { on_download(download); });
}

void GtkBackend::run() {
    tasks_.push([this] { sink_->ready(); });
    watch_stop_signals([this](int signal_number) { sink_->stop_signal(signal_number); });
    gtk_main();
}

void GtkBackend::quit() { gtk_main_quit(); }

void GtkBackend::end_process(int status) { end_now(status); }

WebKitWebView* GtkBackend::make_web_view(const std::string& label) {
    const auto manager = make_content_manager();
    // Connected before the handler exists, so that no message slips by.
    connect<gboolean(JSCValue*, WebKitScriptMessageReply*)>(
        manager.get(), (std::string("script-message-with-reply-received::") + bridge::handler_name).c_str(),
        [this, label](JSCValue* value, WebKitScriptMessageReply* reply) -> gboolean {
            on_ipc(label, value, reply);
            return TRUE;
        });
    // The handler lives in the private world only: page scripts and frames
    // cannot reach it.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager.get(), bridge::handler_name, bridge::world_name);
    const auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_default_charset(settings.get(), "utf-8");
    // A page brought back as it was from the back-forward cache would keep
    // its listeners while the host has dropped them with its document: Back
    // and Forward load the page anew instead.
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                        manager.get(), "settings", settings.get(), nullptr));
}

void GtkBackend::on_ipc(const std::string& label, void* value, void* reply) {
    auto* js = static_cast<JSCValue*>(value);
    auto box =
        std::make_shared<IpcReply>(static_cast<WebKitScriptMessageReply*>(reply), jsc_value_get_context(js));
    if (!jsc_value_is_string(js) || sink_ == nullptr) {
        box->fail("the bridge sends text");
        return;
    }
    auto it = windows_.find(label);
    if (it == windows_.end()) {
        box->fail("the window is gone");
        return;
    }
    const OwnedChars text(jsc_value_to_string(js));
    std::string message(text ? text.get() : "");
    // The caller is judged by the document the core saw commit, not by the
    // view's URL now: during a navigation that is already the destination.
    sink_->ipc(label, message, [this, box](const std::string& reply_json) {
        if (on_main_thread()) {
            box->send(reply_json);
        } else {
            post([box, reply_json] { box->send(reply_json); });
        }
    });
}

base::Result<BackendWindow*> GtkBackend::create_window(const WindowConfig& config, const Icon& icon,
                                                       const std::string& start_url) {
    if (windows_.contains(config.label)) return base::fail("a window \"" + config.label + "\" exists");
    auto [slot, inserted] = windows_.emplace(
        config.label, std::make_unique<WebWindow>(config, icon, make_web_view(config.label)));
    (void)inserted;
    WebWindow& w = *slot->second;
    if (!icon_files_set_) {
        // The whole set, once the window shows: decoding it is no work for
        // before the first page.
        icon_files_set_ = true;
        post_idle([this] { set_icon_files(config_->icon_files); });
    }

    // At commit the view's URL is the new document's: its calls are judged by it.
    const std::string label = config.label;
    connect<void(WebKitLoadEvent)>(w.view(), "load-changed", [this, label](WebKitLoadEvent kind) {
        auto found = windows_.find(label);
        if (kind != WEBKIT_LOAD_COMMITTED || found == windows_.end() || !sink_) return;
        const char* uri = webkit_web_view_get_uri(found->second->view());
        sink_->page_committed(label, uri ? uri : "");
    });

    connect_window_signals(w);
    connect_view_signals(w);
    connect_page_prompts(w);
    // Before the policy's: its load-failed handler ends the signal's emission.
    w.connect_signals();
    connect_web_process_signals(w);
    connect_policy_signals(w);
    if (menu_bar_) render_menu(w);
    w.show_first(start_url, config_->assets, config_->prefer_dark_theme);
    return &w;
}

void GtkBackend::set_menu_bar(const MenuBar& bar) {
    menu_bar_ = bar;
    bar.set_observer([trigger = menu_trigger_] { trigger->changed(); });
    render_menus();
}

void GtkBackend::render_menus() {
    for (auto& [label, w] : windows_) render_menu(*w);
}

void GtkBackend::render_menu(WebWindow& w) {
    if (!menu_bar_) return;
    w.show_menu(*menu_bar_,
                MenuView::Actions{
                    [this, label = w.label()](const StandardItem& item) { perform_role(label, item); },
                    [this](const std::string& id) {
                        if (sink_) sink_->menu_pick(id);
                    },
                });
}

void GtkBackend::perform_role(const std::string& label, const StandardItem& item) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    WebWindow& w = *it->second;
    const Role role = item.role();
    switch (role) {
        case Role::Undo:
        case Role::Redo:
        case Role::Cut:
        case Role::Copy:
        case Role::Paste:
        case Role::SelectAll:
            for (const auto& [editing, command] : editing_commands) {
                if (editing == role) webkit_web_view_execute_editing_command(w.view(), command);
            }
            break;
        case Role::Quit:
            // The core asks the termination handler and exits when it agrees.
            if (sink_) sink_->termination_requested();
            break;
        case Role::CloseWindow:
            request_close(label);
            break;
        case Role::Hide:
        case Role::Minimize:
            gtk_window_iconify(w.window());
            break;
        case Role::Maximize:
            (void)w.perform(ToggleMaximize{});
            break;
        case Role::Fullscreen:
            w.toggle_fullscreen();
            break;
        case Role::About:
            show_about(label, item.about());
            break;
    }
}

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace host::gtk
