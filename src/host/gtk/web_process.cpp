// The page's web process: what it does to loads of the application's own,
// and a process that ended on its own, reported.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "host/gtk/gobject.h"
#include "host/gtk/gtk_backend.h"

namespace host::gtk {

void GtkBackend::connect_web_process_signals(WebWindow& w) {
    const std::string label = w.label();
    connect<void(WebKitLoadEvent)>(w.view(), "load-changed", [this, label](WebKitLoadEvent kind) {
        if (auto found = windows_.find(label); found != windows_.end()) found->second->on_load_changed(kind);
    });
    connect<gboolean(WebKitLoadEvent, const char*, GError*)>(
        w.view(), "load-failed", [this, label](WebKitLoadEvent, const char*, GError*) -> gboolean {
            if (auto found = windows_.find(label); found != windows_.end()) found->second->on_load_failed();
            return FALSE;
        });
    // WebKit marks the process unresponsive once it has left a message
    // unanswered for a few seconds: a page in an endless loop, say.
    connect<void(GParamSpec*)>(w.view(), "notify::is-web-process-responsive", [this, label](GParamSpec*) {
        auto found = windows_.find(label);
        if (found == windows_.end()) return;
        if (!webkit_web_view_get_is_web_process_responsive(found->second->view()))
            found->second->on_unresponsive();
    });
    connect<void(WebKitWebProcessTerminationReason)>(
        w.view(), "web-process-terminated", [this, label](WebKitWebProcessTerminationReason reason) {
            auto found = windows_.find(label);
            // Ended by us, for a load of ours: no crash.
            if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || found == windows_.end()) return;
            found->second->on_page_gone();
            if (!sink_) return;
            WindowEvent event;
            event.kind = WindowEvent::Kind::PageCrashed;
            event.over_memory_limit = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
            sink_->window_event(label, event);
        });
}

}  // namespace host::gtk
