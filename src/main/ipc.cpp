/*
 * Dispatches the shell's IPC commands by name. set_menu_state parses its `state` argument and
 * applies it to the menus, update_ready answers from the app's update state, and the five updater
 * commands call the matching UpdateBodies function. Each handled command is answered once through
 * its responder: it resolves with null or a value on success and rejects with the error text
 * otherwise.
 */
#include "main/ipc.h"

#include <string>

#include "menus/menu_state.h"
#include "menus/state_apply.h"
#include "update/updates.h"

namespace {

// Commands without a result value resolve with JSON null; a failure rejects with its error text
// alone.
void answer(const host::Invoke& call, const base::Result<void>& result) {
    if (result) {
        call.responder.resolve(base::json::Value::null());
    } else {
        call.responder.reject(result.error().text);
    }
}

// Example: key state, command set_menu_state and error E give "invalid args `state` for command
// `set_menu_state`: E".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view error) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(error);
}

void set_menu_state(const host::App& app, const host::Invoke& call) {
    // Arguments that are not an object and a missing key give the same rejection.
    const base::json::Value* value = call.args.is_object() ? call.args.find("state") : nullptr;
    if (!value) {
        call.responder.reject(invalid_args("state", "set_menu_state",
                                           "command set_menu_state missing required key state"));
        return;
    }
    auto state = menus::read_menu_state(*value);
    if (!state) {
        call.responder.reject(invalid_args("state", "set_menu_state", state.error().text));
        return;
    }
    answer(call, menus::set_menu_state(app, std::move(*state)));
}

}  // namespace

bool app_handler(const host::App& app, host::Invoke& call) {
    // Built on the first call and shared by every later one.
    static const UpdateBodies bodies = UpdateBodies::updater();
    return app_handler(app, call, bodies);
}

bool app_handler(const host::App& app, host::Invoke& call, const UpdateBodies& bodies) {
    const std::string& name = call.command;
    if (name == "set_menu_state") {
        set_menu_state(app, call);
    } else if (name == "update_ready") {
        call.responder.resolve(base::json::Value::from_bool(app.state<update::Updates>().is_ready()));
    } else if (name == "update_status") {
        auto status = bodies.update_status(app);
        if (status) {
            call.responder.resolve(*status);
        } else {
            call.responder.reject(status.error().text);
        }
    } else if (name == "check_for_updates") {
        answer(call, bodies.check_for_updates(app));
    } else if (name == "restart_to_update") {
        answer(call, bodies.restart_to_update(app));
    } else if (name == "retry_update") {
        answer(call, bodies.retry_update(app));
    } else if (name == "open_download_page") {
        answer(call, bodies.open_download_page(app));
    } else {
        // Unknown names are left unanswered here, so the caller can reject them.
        return false;
    }
    return true;
}
