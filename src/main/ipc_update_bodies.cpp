/*
 * Binds each command to its updater function, giving restart_to_update the quit guard check and
 * open_download_page the configured download page.
 */
#include "config/product.h"
#include "main/ipc.h"
#include "main/quit_guard.h"
#include "update/commands.h"

UpdateBodies UpdateBodies::updater() {
    return UpdateBodies{
        update::update_status,
        update::check_for_updates,
        [](const host::App& app) { return update::restart_to_update(app, quit_requested); },
        update::retry_update,
        [](const host::App& app) { return update::open_download_page(app, std::string(config::download_page)); },
    };
}
