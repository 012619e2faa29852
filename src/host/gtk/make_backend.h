#pragma once

#include <memory>

#include "host/backend.h"

namespace host::gtk {

// The real backend: GTK 3 windows with WebKitGTK 4.1 web views. Call on the
// thread that will run the main loop.
std::unique_ptr<Backend> make_backend();

}  // namespace host::gtk
