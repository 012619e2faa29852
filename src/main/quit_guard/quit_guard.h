#pragma once

#include <atomic>

#include "host/app.h"

namespace quit_guard {

// App state, registered at assembly with all three flags false.
struct QuitGuard {
    std::atomic<bool> approved{false};  // every later request passes at once
    std::atomic<bool> asking{false};    // the confirmation dialog is open
    std::atomic<bool> restart{false};   // the approved quit is a restart to update
};

// Asks before a quit: true lets it go ahead now; false means the caller
// cancels its own quit (a dialog is open and its confirmation exits with 0).
// May hold the calling thread for the server query (1.5 s, at most 3 s).
bool quit_requested(const host::App& app, bool restart);

}  // namespace quit_guard
