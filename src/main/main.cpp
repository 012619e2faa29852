// The program entry: the shipped shell with the compiled-in configuration
// on the real toolkit.

#include "config/app_context.h"
#include "host/gtk/make_backend.h"
#include "main/commands/ipc.h"
#include "main/startup/shell.h"

int main() {
    return startup::run_shell([] { return config::build_app_context(commands::app_manifest()); },
                              config::updater_config, host::gtk::make_backend);
}
