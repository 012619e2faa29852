#pragma once

#include <memory>
#include <string>

#include "host/app.h"
#include "host/window.h"
#include "main/supervision/first_page_load.h"
#include "main/supervision/line_channel.h"
#include "main/supervision/supervision.h"

namespace supervision {

// Everything the watcher owns for its life.
struct Watch {
    host::App app;
    host::Window window;
    LineReceiver port_line;
    std::string launch_url;
    std::shared_ptr<const FirstPageLoad> first_page_load;
    // The supervisor's cells, which the watcher shares with it.
    std::shared_ptr<const ServerSupervisor> server;
    SupervisionHooks hooks;
};

// The watcher thread's body: waits for the port line, opens the web UI and
// watches for the server's end, or handles a server that never came up.
void watch_server(Watch watch);

}  // namespace supervision
