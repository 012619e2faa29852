#pragma once

#include "base/result.h"
#include "host/menu.h"

namespace menus {

// The top-level `go-menu`: Back and Forward (disabled until a menu state
// enables them), a separator, View All Sessions.
base::Result<host::Submenu> go_menu();

}  // namespace menus
