/*
 * Passes the supervision's two updater hand-overs on unchanged to the update commands.
 */
#include "main/updater_slot.h"

#include "update/commands.h"

void updater_automatic_check(const host::App& app) { update::automatic_check(app); }

void updater_newer_catalog(const host::App& app, const std::string& launch_url) {
    update::newer_catalog(app, launch_url);
}
