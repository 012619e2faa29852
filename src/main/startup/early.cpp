/*
 * Finds the server beside the running executable and starts it early. spawn_early resolves
 * /proc/self/exe, derives the resource directory with resource_dir_of, builds the program path and
 * arguments, attaches the crash folder and a log when they open, and hands the launch to
 * spawn_server.
 */
#include "main/startup/early.h"

#include <system_error>
#include <utility>

#include "base/io.h"
#include "main/crash/crash.h"

namespace startup {

namespace fs = std::filesystem;

// Example: /A.app/Contents/MacOS/shell gives /A.app/Contents/Resources.
std::optional<fs::path> resource_dir_of(const fs::path& exe) {
    const fs::path macos = exe.parent_path();
    const fs::path contents = macos.parent_path();
    if (exe.filename().empty() || macos.filename() != "MacOS" || contents.filename() != "Contents")
        return std::nullopt;
    return contents / "Resources";
}

base::Result<supervision::Early> spawn_early() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const auto resources = ec ? std::nullopt : resource_dir_of(exe);
    if (!resources) return base::fail("could not find the server: unknown path");

    supervision::ServerLaunch launch;
    launch.program = *resources / "server" / "talvenix-server";
    launch.args = {"--frontend-dist", (*resources / "dist").string()};
    // A crash folder that cannot be ours (a shared temporary folder taken by
    // someone else) gets no log, and the server is not pointed at it.
    const fs::path dir = crash::crash_dir();
    auto folder = crash::open_crash_dir(dir);
    // The log is tried only inside an opened folder; otherwise the folder's error stands in for
    // it. A missing log leaves stderr_fd unset and still starts the server.
    auto log = folder ? crash::open_server_log(folder->get(), crash::server_log_limit)
                      : base::Result<base::UniqueFd>(std::unexpected(folder.error()));
    if (folder) launch.crash_dir = dir;
    if (log) {
        launch.stderr_fd = std::move(*log);
    } else {
        base::write_diagnostic("no server log: " + log.error().text);
    }
    return supervision::spawn_server(std::move(launch));
}

}  // namespace startup
