#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/config.h"
#include "update/settings.h"

namespace config {

// The whole compiled-in configuration: identity, window `main`, the launch
// page and the icon, with the shell's permission manifest as the caller gives
// it: it is made from the command table, which sits above the configuration.
host::AppConfig build_app_context(std::vector<host::Permission> app_permissions);

// The compiled-in updater settings: the release endpoint, the public key
// (blank in a build without one: no update check) and signed versions
// required.
update::Config updater_config();

// The embedded launch page, the 32x32 RGBA window icon, and the icon at
// every size of the icon set that a window carries (16 to 256 pixels), as
// PNG files.
std::string_view launch_page();
std::span<const std::uint8_t> window_icon_rgba();
std::vector<std::span<const std::uint8_t>> window_icon_files();

}  // namespace config
