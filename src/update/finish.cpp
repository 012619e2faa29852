#include "update/finish.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/io.h"
#include "base/spawn.h"
#include "base/text.h"
#include "host/app.h"
#include "update/check.h"
#include "update/updates.h"

namespace update {

namespace {

constexpr std::string_view failed_var = "TALVENIX_UPDATE_FAILED";

}  // namespace

std::vector<std::string> relaunch_args(pid_t pid, const std::optional<std::string>& home, bool install_failed,
                                       const std::filesystem::path& bundle) {
    std::vector<std::string> args = {"-c", std::string(relaunch_script), "sh", std::to_string(pid)};
    if (home) {
        args.emplace_back("--env");
        args.push_back("HOME=" + *home);
    }
    if (install_failed) {
        args.emplace_back("--env");
        args.push_back(std::string(failed_var) + "=1");
    }
    args.push_back(bundle.native());
    return args;
}

base::Result<pid_t> start_relauncher(const std::vector<std::string>& args) {
    base::Spawn spawn("/bin/sh", args);
    // An inherited "1" must not outlive a later install that worked.
    spawn.unset_env(std::string(failed_var));
    spawn.default_all_signals();
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) spawn.null_stream(fd);
    // The single-instance lock and every other descriptor stay with the old
    // process (Spawn passes none); an inherited lock would turn the new shell
    // into a knock.
    const auto pid = spawn.start();
    if (!pid) return base::fail(base::os_message(pid.error()));
    return *pid;
}

void finish(const host::App& app, bool relaunch) { finish(app, relaunch, ::getpid()); }

void finish(const host::App& app, bool relaunch, pid_t pid) {
    Updates& updates = app.state<Updates>();
    bool install_failed = false;
    if (std::unique_ptr<Ready> ready = take_ready(updates)) {
        // The install holds the main loop: a window left on screen would
        // look frozen for as long as it runs.
        if (auto window = app.window("main")) (void)window->perform(host::Hide{});
        auto facility = updater(app);
        base::Result<void> installed =
            facility ? facility->install(ready->archive) : std::unexpected(facility.error());
        if (!installed) {
            base::write_diagnostic("the update did not install: " + base::printable(installed.error().text));
            install_failed = true;
        }
    }
    // A quit that was no restart leaves the installed update for the next start.
    if (!relaunch || !updates.bundle()) return;

    std::optional<std::string> home;
    if (const char* value = std::getenv("HOME")) home = value;
    if (auto started = start_relauncher(relaunch_args(pid, home, install_failed, *updates.bundle()));
        !started)
        base::write_diagnostic("could not reopen after the update: " + started.error().text);
}

}  // namespace update
