// The page's web process: loads of the application's own go through whatever
// the page is doing, and a process that ended on its own is reported.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "host/gtk/gobject.h"
#include "host/gtk/gtk_backend.h"

namespace host::gtk {

void WebWindow::start_own_load(std::function<void(WebKitWebView*)> load) {
    for (auto& prompt : std::vector(prompts)) give_way(prompt);
    // A page already known not to answer would hold the load from the start.
    if (!webkit_web_view_get_is_web_process_responsive(view)) webkit_web_view_terminate_web_process(view);
    own_load = std::move(load);
    own_load_started = false;
    own_load(view);
}

void WebWindow::end_unresponsive_page() {
    if (!own_load) return;
    // Ending the process may report the load as failed, which forgets it.
    auto load = own_load;
    // Reported as ended by request, which is no crash; the load then starts
    // the page anew in a process of its own.
    webkit_web_view_terminate_web_process(view);
    own_load = load;
    own_load_started = false;
    load(view);
}

void GtkBackend::connect_web_process_signals(WebWindow& w) {
    const std::string label = w.label;
    // A load of ours is done once it has put a new page in place, ended
    // without one (a 204 answer) or failed.
    connect<void(WebKitLoadEvent)>(w.view, "load-changed", [this, label](WebKitLoadEvent kind) {
        auto found = windows_.find(label);
        if (found == windows_.end() || !found->second->own_load) return;
        WebWindow& win = *found->second;
        if (kind == WEBKIT_LOAD_STARTED) {
            win.own_load_started = true;
        } else if ((kind == WEBKIT_LOAD_COMMITTED || kind == WEBKIT_LOAD_FINISHED) && win.own_load_started) {
            win.own_load = nullptr;
        }
    });
    connect<gboolean(WebKitLoadEvent, const char*, GError*)>(
        w.view, "load-failed", [this, label](WebKitLoadEvent, const char*, GError*) -> gboolean {
            auto found = windows_.find(label);
            if (found != windows_.end() && found->second->own_load_started) found->second->own_load = nullptr;
            return FALSE;
        });
    // WebKit marks the process unresponsive once it has left a message
    // unanswered for a few seconds: a page in an endless loop, say.
    connect<void(GParamSpec*)>(w.view, "notify::is-web-process-responsive", [this, label](GParamSpec*) {
        auto found = windows_.find(label);
        if (found == windows_.end()) return;
        WebWindow& win = *found->second;
        if (!webkit_web_view_get_is_web_process_responsive(win.view)) win.end_unresponsive_page();
    });
    connect<void(WebKitWebProcessTerminationReason)>(
        w.view, "web-process-terminated", [this, label](WebKitWebProcessTerminationReason reason) {
            auto found = windows_.find(label);
            // Ended by us, for a load of ours: no crash.
            if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || found == windows_.end()) return;
            WebWindow& win = *found->second;
            // The page that asked is gone, and with it anything it was loading.
            for (auto& prompt : std::vector(win.prompts)) win.give_way(prompt);
            win.own_load = nullptr;
            if (!sink_) return;
            WindowEvent event;
            event.kind = WindowEvent::Kind::PageCrashed;
            event.over_memory_limit = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
            sink_->window_event(label, event);
        });
}

}  // namespace host::gtk
