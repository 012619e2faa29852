/*
 * Defines the table of app commands, each with the callers allowed to use it, its name, its
 * permission id and its body. From that table it derives the host command list and the permission
 * manifest. The update bodies come in through UpdateBodies, a parameter of app_commands, and
 * updater() binds them to the update module. The capability builders walk the same table, so a
 * command's name, permission and callers are all set in this one place.
 */
#include "main/commands/ipc.h"

#include <string>

#include "config/product.h"
#include "main/quit_guard/quit_guard.h"
#include "menus/menu_state.h"
#include "menus/state_apply.h"
#include "update/commands.h"
#include "update/updates.h"

namespace commands {

UpdateBodies UpdateBodies::updater() {
    return UpdateBodies{
        update::update_status,
        update::check_for_updates,
        [](const host::App& app) { return update::restart_to_update(app, quit_guard::quit_requested); },
        update::retry_update,
        [](const host::App& app) {
            // The download page address is copied into a std::string on each call.
            return update::open_download_page(app, std::string(config::download_page));
        },
    };
}

std::vector<AppCommand> app_commands(const UpdateBodies& bodies) {
    using base::json::Value;
    using host::App;
    using host::Invoke;
    constexpr Callers web_ui{.web_ui = true};
    constexpr Callers launch_page{.launch_page = true};
    constexpr Callers both{.launch_page = true, .web_ui = true};
    // An updater body that takes no arguments.
    auto body = [](auto run) { return [run](const App& app, const Invoke&) { return run(app); }; };
    return {
        {web_ui,
         {"update_ready", "allow-update-ready",
          [](const App& app, const Invoke&) -> base::Result<Value> {
              // update_ready reads the Updates state directly instead of going through
              // UpdateBodies.
              return Value::from_bool(app.state<update::Updates>().is_ready());
          }}},
        {web_ui, {"update_status", "allow-update-status", body(bodies.update_status)}},
        {web_ui, {"check_for_updates", "allow-check-for-updates", body(bodies.check_for_updates)}},
        {both, {"restart_to_update", "allow-restart-to-update", body(bodies.restart_to_update)}},
        {web_ui,
         {"set_menu_state", "allow-set-menu-state",
          [](const App& app, const Invoke& call) -> base::Result<void> {
              // A missing or malformed state argument returns read_arg's error before the menu is
              // touched.
              auto state = TRY(host::read_arg(call, "state", menus::read_menu_state));
              return menus::set_menu_state(app, std::move(state));
          }}},
        {launch_page, {"retry_update", "allow-retry-update", body(bodies.retry_update)}},
        {launch_page, {"open_download_page", "allow-open-download-page", body(bodies.open_download_page)}},
    };
}

// Table order is kept, so the host receives the commands in the order listed above.
std::vector<host::Command> commands_of(const std::vector<AppCommand>& table) {
    std::vector<host::Command> out;
    out.reserve(table.size());
    for (const auto& entry : table) out.push_back(entry.command);
    return out;
}

// A fresh table is built on each call, and only its commands feed the manifest.
std::vector<host::Permission> app_manifest() { return host::manifest(commands_of(app_commands())); }

}  // namespace commands
