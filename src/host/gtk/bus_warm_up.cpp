#include "host/gtk/bus_warm_up.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string_view>

#include "base/panic.h"
#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

namespace {

constexpr int call_timeout_ms = 5000;

// With the accessibility bridge turned off, its bus is not wanted either.
bool accessibility_wanted() {
    const char* off = std::getenv("NO_AT_BRIDGE");
    return off == nullptr || std::string_view(off) != "1";
}

void warm_up(bool accessibility) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Kept for the process's life: the bus object is shared while someone
    // holds it, and a second connection would start all over.
    if (bus == nullptr || !accessibility) return;
    const Owned<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr));
}

}  // namespace

void warm_up_session_buses() {
    // Read here: the thread must not read the environment while it may change.
    const bool accessibility = accessibility_wanted();
    base::spawn_detached("bus-warm-up", [accessibility] { warm_up(accessibility); });
}

}  // namespace host::gtk
