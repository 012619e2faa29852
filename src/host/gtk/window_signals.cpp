// What windows and web views tell the core: close requests, moves and
// resizes, focus, destruction, page loads and swipes; the mouse's side buttons.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/gtk/gobject.h"
#include "host/gtk/gtk_backend.h"

namespace host::gtk {

namespace {
// X's numbers for the side buttons of a mouse.
constexpr unsigned mouse_back = 8;
constexpr unsigned mouse_forward = 9;

// The mouse's back and forward buttons are the browser keys Back and
// Forward: the menu items those keys belong to answer them, while they can
// be picked. Handled on `widget` before its own handlers run, so that the web
// view never goes through its own history as well; whatever else is under
// the pointer passes them on to the window.
void take_side_buttons(GtkWindow* window, GtkWidget* widget) {
    for (const bool press : {true, false}) {
        connect<gboolean(GdkEventButton*)>(
            widget, press ? "button-press-event" : "button-release-event",
            [window, press](GdkEventButton* e) -> gboolean {
                if (e->button != mouse_back && e->button != mouse_forward) return FALSE;
                if (press && e->type == GDK_BUTTON_PRESS) {
                    gtk_accel_groups_activate(G_OBJECT(window),
                                              e->button == mouse_back ? GDK_KEY_Back : GDK_KEY_Forward,
                                              GdkModifierType{});
                }
                return TRUE;
            });
    }
}
}  // namespace

void GtkBackend::connect_window_signals(WebWindow& w) {
    const std::string label = w.label();
    gtk_widget_add_events(GTK_WIDGET(w.window()), GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);

    connect<gboolean(GdkEvent*)>(w.window(), "delete-event", [this, label](GdkEvent*) -> gboolean {
        WindowEvent event;
        event.kind = WindowEvent::Kind::CloseRequested;
        if (sink_) sink_->window_event(label, event);
        return event.close_prevented() ? TRUE : FALSE;
    });

    connect<gboolean(GdkEventConfigure*)>(w.window(), "configure-event",
                                          [this, label](GdkEventConfigure*) -> gboolean {
                                              auto it = windows_.find(label);
                                              if (it == windows_.end() || !sink_) return FALSE;
                                              for (WindowEvent& event : it->second->on_configure())
                                                  sink_->window_event(label, event);
                                              // Reporting may have closed the window.
                                              if (auto again = windows_.find(label); again != windows_.end())
                                                  again->second->maximize_if_placed();
                                              return FALSE;
                                          });

    for (const bool in : {true, false}) {
        connect<gboolean(GdkEventFocus*)>(w.window(), in ? "focus-in-event" : "focus-out-event",
                                          [this, label, in](GdkEventFocus*) -> gboolean {
                                              WindowEvent event;
                                              event.kind = in ? WindowEvent::Kind::Focused
                                                              : WindowEvent::Kind::Unfocused;
                                              if (sink_) sink_->window_event(label, event);
                                              return FALSE;
                                          });
    }

    take_side_buttons(w.window(), GTK_WIDGET(w.window()));

    connect<void()>(w.window(), "destroy", [this, label] { on_window_destroyed(label); });
}

void GtkBackend::on_window_destroyed(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    windows_.erase(it);
    if (sink_) sink_->window_destroyed(label);
}

void GtkBackend::request_close(const std::string& label) {
    auto it = windows_.find(label);
    // The same road as the window's close button: a close request first.
    if (it != windows_.end()) gtk_window_close(it->second->window());
}

void GtkBackend::connect_view_signals(WebWindow& w) {
    const std::string label = w.label();
    connect<void(WebKitLoadEvent)>(w.view(), "load-changed", [this, label](WebKitLoadEvent kind) {
        if (kind != WEBKIT_LOAD_STARTED && kind != WEBKIT_LOAD_FINISHED) return;
        auto it = windows_.find(label);
        if (it == windows_.end() || !sink_) return;
        const char* uri = webkit_web_view_get_uri(it->second->view());
        PageLoad load;
        load.kind = kind == WEBKIT_LOAD_STARTED ? PageLoad::Kind::Started : PageLoad::Kind::Finished;
        load.url = uri ? uri : "";
        sink_->page_load(label, load);
    });

    take_side_buttons(w.window(), GTK_WIDGET(w.view()));

    // Horizontal touchpad swipes; fingers moving right (dx > 0) mean "back".
    gtk_widget_add_events(GTK_WIDGET(w.view()), GDK_TOUCHPAD_GESTURE_MASK);
    connect<gboolean(GdkEvent*)>(w.view(), "event", [this, label](GdkEvent* e) -> gboolean {
        if (e->type != GDK_TOUCHPAD_SWIPE) return FALSE;
        auto it = windows_.find(label);
        if (it == windows_.end()) return FALSE;
        if (const auto dx = it->second->on_swipe(e->touchpad_swipe); dx && sink_) sink_->swipe(*dx);
        return FALSE;
    });
}

}  // namespace host::gtk
