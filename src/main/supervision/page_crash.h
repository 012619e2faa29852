#pragma once

// The page's own process ended without the shell asking (it crashed, or was
// ended for its memory use): the window shows nothing until a page loads
// again. The page is loaded again once; ending again soon after shows the
// stopped look, as a server that died does.

#include <chrono>
#include <optional>

#include "host/app.h"
#include "host/events.h"
#include "host/window.h"

namespace supervision {

// A second end this soon after the first shows the stopped look.
inline constexpr std::chrono::seconds page_crash_window{30};

// When the page's process last ended; window events only, on the main thread.
struct PageCrashes {
    std::optional<std::chrono::steady_clock::time_point> last;
};

void on_page_crashed(const host::App& app, const host::Window& window, const host::WindowEvent& event,
                     PageCrashes& crashes,
                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace supervision
