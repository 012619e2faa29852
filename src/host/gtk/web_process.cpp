// The page's web process that ended on its own, reported.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "host/gtk/gobject.h"
#include "host/gtk/gtk_backend.h"

namespace host::gtk {

void GtkBackend::connect_web_process_signals(WebWindow& w) {
    const std::string label = w.label();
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
