#pragma once

#include <string_view>

#include "config/product.h"
#include "host/capability.h"

namespace commands {

// `launch`: the local pages of window `main` may call the launch page's
// commands (those of the command table in ipc.h that it may call).
host::Capability launch_capability();

// `page`: the web UI at `app_url`'s origin may call its commands from the
// same table and a fixed set of framework operations; it may open https URLs and the support
// address's mailto URL.
host::Capability page_capability(std::string_view app_url);

}  // namespace commands
