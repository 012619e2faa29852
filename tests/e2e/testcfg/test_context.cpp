// The shell for the update tests: the compiled-in configuration, with the
// updater settings replaced by the JSON object in TALVENIX_TEST_UPDATER when
// that is set, so that a test can point the endpoint, the key and the trust
// anchor at its own local release server. Only the test executable
// talvenix-testcfg is built from this; the shipped shell has no such override.

#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "base/panic.h"
#include "config/app_context.h"
#include "host/gtk/make_backend.h"
#include "main/commands/ipc.h"
#include "main/startup/shell.h"

namespace {

host::AppConfig build_test_app_context() { return config::build_app_context(commands::app_manifest()); }

update::Config test_updater_config() {
    const char* text = std::getenv("TALVENIX_TEST_UPDATER");
    if (!text) return config::updater_config();
    auto updater = base::json::parse(text);
    if (!updater || !updater->is_object()) base::panic("TALVENIX_TEST_UPDATER is not a JSON object");
    auto read = update::Config::from_json(*updater);
    if (!read) base::panic("TALVENIX_TEST_UPDATER: " + read.error().text);
    return std::move(*read);
}

}  // namespace

int main() {
    return startup::run_shell(build_test_app_context, test_updater_config, host::gtk::make_backend);
}
