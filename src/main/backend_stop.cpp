#include <csignal>

#include "main/server_process.h"
#include "main/supervision.h"

void Backend::stop() {
    shutting_down->store(true);
    std::lock_guard lock(supervised->mutex);
    Supervised& s = supervised->value;
    if (s.killed) return;
    signal_group(s.child, SIGTERM);
    wait_for_end(s.child, timings.stop_grace, timings.tick);
    // Also when the server has ended: whatever it left in its group goes too.
    signal_group(s.child, SIGKILL);
    s.killed = true;
    (void)reap(s.child);
}

std::optional<std::uint16_t> Backend::current_port() const {
    std::lock_guard lock(port->mutex);
    return port->value;
}
