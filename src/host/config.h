#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace host {

// One permission of a manifest: what it allows and denies.
struct Permission {
    std::string id;                     // "allow-set-menu-state", "core:event:allow-listen", ...
    std::vector<std::string> commands;  // allowed commands
    std::vector<std::string> denied;    // denied commands
};

struct WindowConfig {
    std::string label = "main";
    std::string title;
    std::string start_page = "index.html";  // a local page
    double width = 800;                     // inner size, logical
    double height = 600;
    double min_width = 0;
    double min_height = 0;
    bool title_hidden = false;  // header bar without title text over the web view
};

struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;  // rows top to bottom
};

// The compiled-in configuration; read-only once built.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    WindowConfig main_window;
    std::vector<Permission> app_permissions;         // the application's own manifest
    std::map<std::string, std::string_view> assets;  // "/index.html" -> bytes
    Icon icon;
    // The icon at every size of the icon set, as PNG files: set on windows
    // once they show, so that decoding them does not delay the first page.
    std::vector<std::span<const std::uint8_t>> icon_files;
    // Frames and dialogs take the toolkit theme's dark variant, to match
    // pages that are dark whatever the desktop's appearance.
    bool prefer_dark_theme = false;
};

}  // namespace host
