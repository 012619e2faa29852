#pragma once

#include <string_view>

#include "config/product.h"
#include "host/capability.h"

// `launch`: the local pages of window `main` may call the launch page's three commands.
host::Capability launch_capability();

// `page`: the web UI at `app_url`'s origin may call its five commands and a
// fixed set of framework operations; it may open https URLs and the support
// address's mailto URL.
host::Capability page_capability(std::string_view app_url);
