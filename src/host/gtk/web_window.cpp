// Window creation: the toplevel, its header bar laid over the web view, the
// bridge scripts and every signal the core hears about.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>

#include "host/gtk/bridge_js.h"
#include "host/gtk/gobject.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_backend.h"
#include "host/gtk/ipc_reply.h"
#include "host/gtk/local_scheme.h"
#include "host/gtk/window_icons.h"

namespace host::gtk {

namespace {

// The header bar is transparent so the page shows under it, as under an
// overlay title bar; the menu bar keeps a backing of its own to stay readable.
constexpr const char* header_css = R"CSS(
headerbar.talvenix-overlay, headerbar.talvenix-overlay:backdrop {
  background: none; box-shadow: none; border: none;
}
headerbar.talvenix-overlay menubar {
  background-color: alpha(@theme_bg_color, 0.92); border: none; border-radius: 6px; box-shadow: none;
}
)CSS";

void style_header(GtkWidget* header) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        const auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), header_css, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(header),
                                                  GTK_STYLE_PROVIDER(provider.get()),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(header), "talvenix-overlay");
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

}  // namespace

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
    auto record = std::make_unique<WebWindow>();
    WebWindow& w = *record;
    w.label = config.label;
    w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w.window, config.title.c_str());
    gtk_window_set_default_size(w.window, std::max(1, static_cast<int>(config.width)),
                                std::max(1, static_cast<int>(config.height)));
    set_window_icon(w.window, icon);
    if (!icon_files_set_) {
        // The whole set, once the window shows: decoding it is no work for
        // before the first page.
        icon_files_set_ = true;
        post_idle([this] { set_icon_files(config_->icon_files); });
    }
    // An empty, hidden title bar turns on client-side decorations without
    // taking room; the real header bar lies over the page below.
    GtkWidget* no_titlebar = gtk_label_new(nullptr);
    gtk_widget_set_no_show_all(no_titlebar, TRUE);
    gtk_window_set_titlebar(w.window, no_titlebar);

    GtkWidget* overlay = gtk_overlay_new();
    w.view = make_web_view(config.label);
    // The minimum is the page's: the window's own minimum then includes
    // whatever frame GTK draws around it.
    w.least_page = Size{static_cast<std::uint32_t>(std::max(0.0, config.min_width)),
                        static_cast<std::uint32_t>(std::max(0.0, config.min_height))};
    w.fit_minimum();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(w.view));

    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":minimize,maximize,close");
    if (!config.title_hidden) gtk_header_bar_set_title(GTK_HEADER_BAR(header), config.title.c_str());
    style_header(header);
    w.menu_slot = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), w.menu_slot);
    // An event box of its own, so that presses on the bar's empty parts can
    // move the window like a title bar does.
    GtkWidget* grip = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(grip), header);
    gtk_widget_set_valign(grip, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), grip);
    w.header = grip;

    w.progress = GTK_PROGRESS_BAR(gtk_progress_bar_new());
    gtk_widget_set_valign(GTK_WIDGET(w.progress), GTK_ALIGN_END);
    gtk_widget_set_no_show_all(GTK_WIDGET(w.progress), TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(w.progress));
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), GTK_WIDGET(w.progress), TRUE);

    gtk_container_add(GTK_CONTAINER(w.window), overlay);

    const std::string label = config.label;
    connect_grip_signals(label, grip);

    // At commit the view's URL is the new document's: its calls are judged by it.
    connect<void(WebKitLoadEvent)>(w.view, "load-changed", [this, label](WebKitLoadEvent kind) {
        auto found = windows_.find(label);
        if (kind != WEBKIT_LOAD_COMMITTED || found == windows_.end() || !sink_) return;
        const char* uri = webkit_web_view_get_uri(found->second->view);
        sink_->page_committed(label, uri ? uri : "");
    });

    auto [slot, inserted] = windows_.emplace(config.label, std::move(record));
    (void)inserted;
    connect_window_signals(*slot->second);
    connect_view_signals(*slot->second);
    connect_page_prompts(*slot->second);
    // Before the policy's: its load-failed handler ends the signal's emission.
    connect_web_process_signals(*slot->second);
    connect_policy_signals(*slot->second);
    if (menu_bar_) render_menu(*slot->second);

    // The load starts the web process, the longest step before the page's
    // first paint; showing the window (header bar, theme icons) is done while
    // it starts. Nothing reaches the screen before the main loop runs, so the
    // window appears no later for it.
    w.shell.loading(start_url);
    if (!load_local_page(w.view, config_->assets, start_url))
        webkit_web_view_load_uri(w.view, start_url.c_str());
    // Before anything is drawn, so that nothing shows in the other variant
    // first; after the load has begun, since GTK parses the whole theme again.
    if (config_->prefer_dark_theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
    gtk_widget_show_all(GTK_WIDGET(w.window));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
    return &w;
}

void GtkBackend::connect_grip_signals(const std::string& label, GtkWidget* grip) {
    gtk_widget_add_events(grip, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
    // A press only arms a move: moving the window at every press would turn
    // a click, and the first click of a double-click, into a move.
    connect<gboolean(GdkEventButton*)>(
        grip, "button-press-event", [this, label](GdkEventButton* e) -> gboolean {
            auto found = windows_.find(label);
            if (found == windows_.end() || e->button != GDK_BUTTON_PRIMARY) return FALSE;
            WebWindow& w = *found->second;
            w.grip_press.reset();
            if (e->type == GDK_2BUTTON_PRESS) {
                (void)w.perform(ToggleMaximize{});
            } else if (e->type == GDK_BUTTON_PRESS) {
                w.grip_press = WebWindow::Press{e->x, e->y, e->x_root, e->y_root};
            }
            return TRUE;
        });
    connect<gboolean(GdkEventMotion*)>(
        grip, "motion-notify-event", [this, label, grip](GdkEventMotion* e) -> gboolean {
            auto found = windows_.find(label);
            if (found == windows_.end() || !found->second->grip_press) return FALSE;
            WebWindow& w = *found->second;
            const WebWindow::Press press = *w.grip_press;
            if (!gtk_drag_check_threshold(grip, static_cast<int>(press.x), static_cast<int>(press.y),
                                          static_cast<int>(e->x), static_cast<int>(e->y))) {
                return TRUE;
            }
            w.grip_press.reset();
            gtk_window_begin_move_drag(w.window, GDK_BUTTON_PRIMARY, static_cast<int>(press.x_root),
                                       static_cast<int>(press.y_root), e->time);
            return TRUE;
        });
    connect<gboolean(GdkEventButton*)>(grip, "button-release-event",
                                       [this, label](GdkEventButton* e) -> gboolean {
                                           auto found = windows_.find(label);
                                           if (found == windows_.end() || e->button != GDK_BUTTON_PRIMARY)
                                               return FALSE;
                                           found->second->grip_press.reset();
                                           return FALSE;
                                       });
}

}  // namespace host::gtk
