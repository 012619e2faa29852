#pragma once

// The seam between the portable core and a toolkit. The core checks the thread
// and arguments, then calls one of these; a backend never sees another thread
// except through post(). Implemented by host/gtk (real) and host/testing (fake).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "host/config.h"
#include "host/dialogs.h"
#include "host/events.h"
#include "host/geometry.h"
#include "host/menu.h"
#include "host/window.h"

namespace host {

// What a backend reports to the core; called on the main thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void ready() = 0;
    virtual void page_load(const std::string& window, const PageLoad& load) = 0;
    // A new document replaced the window's page (not a load that ended
    // without one, such as a 204 answer or a download). `url` is the engine's
    // URL at that moment: the one calls from this document are judged by.
    virtual void page_committed(const std::string& window, const std::string& url) = 0;
    // The close request may be prevented through the event.
    virtual void window_event(const std::string& window, WindowEvent& event) = 0;
    virtual void menu_pick(const std::string& id) = 0;
    // The Quit item or its shortcut. True means the quit goes ahead: the core
    // has already started the exit itself (exit event, then end_process(0)),
    // so the backend does nothing more either way.
    virtual bool termination_requested() = 0;
    virtual void swipe(double dx) = 0;
    // One IPC message from a top frame: the raw JSON text the bridge sent,
    // {"id":n,"cmd":"...","doc":"...","args":{...}} in that order, where `doc`
    // is the sending document's own URL as the bridge's private half reads it.
    // `reply` takes {"id":n,"ok":true,"value":...} or {"id":n,"ok":false,"error":"..."},
    // on the main thread.
    virtual void ipc(const std::string& window, const std::string& message,
                     std::function<void(const std::string& reply_json)> reply) = 0;
    // A window is gone (its object already freed): the core reports the
    // Destroyed event and, when it was the last window, exits with 0.
    virtual void window_destroyed(const std::string& window) = 0;
    // SIGTERM, SIGINT or SIGHUP reached the process (a logout, a kill): leave
    // through the exit event, so that nothing the application started outlives it.
    virtual void stop_signal(int signal_number) = 0;
};

// One window as the toolkit shows it, handed out by Backend::create_window.
// The core finds it by label once and checks the thread; nothing here takes a
// label or looks the window up again.
class BackendWindow {
public:
    virtual ~BackendWindow() = default;

    virtual base::Result<void> perform(const WindowAction& action) = 0;

    virtual base::Result<std::string> url() const = 0;
    virtual base::Result<bool> is_maximized() const = 0;
    virtual base::Result<bool> is_minimized() const = 0;
    // In full screen, or on its way there (asked for, not yet answered).
    virtual base::Result<bool> is_fullscreen() const = 0;
    virtual base::Result<bool> is_visible() const = 0;
    virtual base::Result<Position> outer_position() const = 0;
    virtual base::Result<Size> outer_size() const = 0;
    virtual base::Result<Size> inner_size() const = 0;
    virtual base::Result<double> scale_factor() const = 0;
    virtual base::Result<std::optional<Monitor>> current_monitor() const = 0;

    // Hands an event to the listeners of the current top-frame page (the
    // bridge calls the handlers registered through listen()).
    virtual void deliver_event(const std::string& event, const std::string& payload_json) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    virtual void attach(EventSink* sink, const AppConfig* config) = 0;

    // Main loop.
    virtual bool on_main_thread() const = 0;
    virtual void post(std::function<void()> task) = 0;       // FIFO, from any thread
    virtual void post_idle(std::function<void()> task) = 0;  // after the current iteration
    virtual void run() = 0;                                  // returns when quit() is called
    virtual void quit() = 0;
    // After the exit event: the real backend ends the process with `status`;
    // the test backend records it and quits its loop.
    virtual void end_process(int status) = 0;

    // Main thread only. A close request that the sink did not prevent closes
    // the window; the backend then reports Destroyed, by which time the window
    // object is gone.
    virtual base::Result<BackendWindow*> create_window(const WindowConfig& config, const Icon& icon,
                                                       const std::string& start_url) = 0;
    virtual base::Result<std::optional<Monitor>> primary_monitor() = 0;
    virtual base::Result<std::vector<Monitor>> monitors() = 0;

    // Menus: render the bar and follow it from now on.
    virtual void set_menu_bar(const MenuBar& bar) = 0;

    // Dialogs and the opener. File dialogs answer a path or nothing.
    virtual void show_message(const MessageDialog& dialog, DialogAnswer answer) = 0;
    virtual void file_dialog(const std::string& label, bool save, const base::json::Value& options,
                             std::function<void(std::optional<std::string>)> answer) = 0;
    virtual base::Result<void> open_url(const std::string& url) = 0;

    // Whether the system reports the current network as metered; nothing when
    // it has no network monitor to ask.
    virtual std::optional<bool> network_metered() { return std::nullopt; }
};

}  // namespace host
