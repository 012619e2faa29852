#include "update/finish.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/io.h"
#include "base/text.h"
#include "host/app.h"
#include "update/check.h"
#include "update/updates.h"

extern char** environ;

namespace update {

namespace {

constexpr std::string_view failed_var = "TALVENIX_UPDATE_FAILED";

// This process's environment without the install-failure flag: an inherited
// "1" must not outlive a later install that worked.
std::vector<std::string> relaunch_environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with(failed_var) && entry.size() > failed_var.size() &&
            entry[failed_var.size()] == '=')
            continue;
        out.emplace_back(entry);
    }
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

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
    std::vector<std::string> argv_text = {"/bin/sh"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text = relaunch_environment();
    std::vector<char*> argv = pointers(argv_text);
    std::vector<char*> envp = pointers(env_text);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The single-instance lock and every other descriptor stay with the old
    // process; an inherited lock would turn the new shell into a knock.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return base::fail(base::os_message(rc));
    return pid;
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
