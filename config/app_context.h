#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/config.h"

namespace config {

// The whole compiled-in configuration: identity, window `main`, the updater
// section, the launch page and the icon, with the shell's permission
// manifest as the caller gives it: it is made from the command table, which
// sits above the configuration.
host::AppConfig build_app_context(std::vector<host::Permission> app_permissions);

// The embedded launch page, the 32x32 RGBA window icon, and the icon at
// every size of the icon set that a window carries (16 to 256 pixels), as
// PNG files.
std::string_view launch_page();
std::span<const std::uint8_t> window_icon_rgba();
std::vector<std::span<const std::uint8_t>> window_icon_files();

}  // namespace config
