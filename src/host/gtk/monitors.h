#pragma once

#include <gdk/gdk.h>

#include "host/geometry.h"

namespace host::gtk {

// A monitor as GDK sees it, in physical pixels.
Monitor describe(GdkMonitor* monitor);

}  // namespace host::gtk
