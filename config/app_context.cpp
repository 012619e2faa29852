/*
 * Fills the host's application configuration from the compiled-in product constants, the embedded
 * launch page and the embedded icons, and fills the updater's configuration from the release
 * endpoint and the public key. The caller passes the permission list in, and it is moved into the
 * result.
 */
#include "config/app_context.h"

#include <string>
#include <utility>

#include "base/panic.h"
#include "config/product.h"
#include "host/commands.h"

namespace config {

host::AppConfig build_app_context(std::vector<host::Permission> app_permissions) {
    host::AppConfig c;
    c.product_name = std::string(product_name);
    c.version = std::string(version);
    c.identifier = std::string(identifier);
    c.description = std::string(description);

    c.main_window.label = "main";
    c.main_window.title = "talvenix";
    c.main_window.start_page = "index.html";
    c.main_window.width = 1440;
    c.main_window.height = 900;
    c.main_window.min_width = 1024;
    c.main_window.min_height = 700;
    c.main_window.title_hidden = true;
    // Every page the shell shows is dark; so is the frame around it.
    c.prefer_dark_theme = true;

    c.app_permissions = std::move(app_permissions);
    // The launch page is served under "/index.html", the asset path that the window's start page
    // "index.html" resolves to.
    c.assets.emplace("/index.html", launch_page());

    const auto rgba = window_icon_rgba();
    // 32 × 32 pixels at 4 bytes each is 4096 bytes; any other size ends the program here, before
    // the host is given an icon whose buffer does not match its stated size.
    if (rgba.size() != 32 * 32 * 4) base::panic("the embedded window icon is not 32x32 RGBA");
    c.icon = host::Icon{32, 32, rgba};
    c.icon_files = window_icon_files();
    return c;
}

update::Config updater_config() {
    update::Config c;
    c.endpoints = {std::string(update_endpoint)};
    c.pubkey = std::string(update_pubkey);
    c.require_signed_version = true;
    return c;
}

}  // namespace config
