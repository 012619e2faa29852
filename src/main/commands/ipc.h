#pragma once

#include <functional>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "host/app.h"
#include "host/commands.h"

namespace commands {

// The updater's command bodies as the commands call them.
struct UpdateBodies {
    std::function<base::Result<base::json::Value>(const host::App&)> update_status;
    std::function<base::Result<void>(const host::App&)> check_for_updates;
    std::function<base::Result<void>(const host::App&)> restart_to_update;
    std::function<base::Result<void>(const host::App&)> retry_update;
    std::function<base::Result<void>(const host::App&)> open_download_page;

    // The updater's own bodies.
    static UpdateBodies updater();
};

// Which of the shell's pages may call a command: the local launch page
// (capability `launch`), the web UI (`page`), both or neither.
struct Callers {
    bool launch_page = false;
    bool web_ui = false;
};

// One of the shell's own commands.
struct AppCommand {
    Callers callers;
    host::Command command;
};

// The shell's own IPC commands: the manifest, the grants of the two
// capabilities and the dispatch are all made from this table.
std::vector<AppCommand> app_commands(const UpdateBodies& bodies = UpdateBodies::updater());

// The table's commands alone, for the manifest and the dispatch.
std::vector<host::Command> commands_of(const std::vector<AppCommand>& table);

// The permission manifest of the table's commands, for the application's
// configuration.
std::vector<host::Permission> app_manifest();

}  // namespace commands
