#include "main/crash/crash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <source_location>
#include <system_error>
#include <typeinfo>

#include "base/io.h"
#include "base/json.h"
#include "base/panic.h"
#include "config/product.h"

namespace crash {

namespace {

namespace fs = std::filesystem;

std::uint64_t unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::uint64_t unix_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

base::Result<void> make_folder(const fs::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return {};
    return base::fail("cannot create " + path.string() + ": " + base::os_error(errno));
}

thread_local bool in_hook = false;

void panic_hook(const base::PanicInfo& info) {
    // A panic inside the hook itself only gets the report.
    if (!in_hook) {
        in_hook = true;
        try {
            record("panic", info.message,
                   info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column));
        } catch (...) {
        }
        in_hook = false;
    }
    base::write_panic_report(info);
}

[[noreturn]] void on_terminate() {
    const std::exception_ptr current = std::current_exception();
    if (current) {
        std::string message = "panic";
        bool reported = false;
        try {
            std::rethrow_exception(current);
        } catch (const base::Panic&) {
            reported = true;  // base::panic already ran the hook
        } catch (const std::exception& e) {
            message = e.what();
        } catch (const std::string& s) {
            message = s;
        } catch (const char* s) {
            message = s ? s : "panic";
        } catch (...) {
        }
        if (!reported) {
            base::report_panic(message);
        }
    }
    // An unhandled panic ends the process like one on the main thread.
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace

void install_panic_hook() {
    base::set_panic_hook(panic_hook);
    std::set_terminate(on_terminate);
}

fs::path crash_dir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return fs::path(state) / "talvenix";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "state" / "talvenix";
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
    return base / "talvenix-crash";
}

base::Result<base::UniqueFd> open_crash_dir(const fs::path& dir) {
    // Level by level, so that the error names the folder that could not be
    // made (a read-only HOME), not the missing one below it.
    fs::path level;
    for (const fs::path& part : dir.parent_path()) {
        level /= part;
        TRY(make_folder(level, 0777));
    }
    TRY(make_folder(dir, 0700));
    // The folder may sit in a shared place (the temporary folder): only a
    // real folder of ours is used, never a link or another user's folder.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return base::fail(dir.string() + " is not a folder");
        return base::fail(base::os_error(errno));
    }
    base::UniqueFd folder(fd);
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) return base::fail(base::os_error(errno));
    if (st.st_uid != ::geteuid()) return base::fail(dir.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0)
        return base::fail(base::os_error(errno));
    return folder;
}

std::string record_json(std::string_view kind, std::string_view message,
                        const std::optional<std::string>& location, std::uint64_t at_unix) {
    using base::json::Value;
    // The writer turns bytes that are not UTF-8 (a message from anywhere) into U+FFFD.
    return base::json::pretty(Value::object({
        {"kind", Value::from_string(std::string(kind))},
        {"message", Value::from_string(std::string(message))},
        {"location", location ? Value::from_string(*location) : Value::null()},
        {"app_version", Value::from_string(std::string(config::version))},
        {"at_unix", Value::from_uint(at_unix)},
    }));
}

std::optional<fs::path> record_in(const fs::path& dir, std::string_view kind, std::string_view message,
                                  const std::optional<std::string>& location) {
    auto folder = open_crash_dir(dir);
    if (!folder) return std::nullopt;
    const std::string json = record_json(kind, message, location, unix_seconds());
    // Two records in the same millisecond would share a name; the later one
    // takes the next free millisecond instead of replacing the first.
    std::uint64_t ms = unix_millis();
    for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
        const std::string name = "shell-crash-" + std::to_string(ms) + ".json";
        const int fd = ::openat(folder->get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        const bool ok = base::write_all(fd, json);
        ::close(fd);
        if (!ok) {
            // A full disk: no record rather than an empty or cut one.
            ::unlinkat(folder->get(), name.c_str(), 0);
            return std::nullopt;
        }
        return dir / name;
    }
    return std::nullopt;
}

void record(std::string_view kind, std::string_view message, std::optional<std::string> location) {
    try {
        record_in(crash_dir(), kind, message, location);
    } catch (...) {
        // Recording is best effort; the caller is never told.
    }
}

base::Result<base::UniqueFd> open_server_log(const fs::path& dir, std::uint64_t limit) {
    const base::UniqueFd folder = TRY(open_crash_dir(dir));
    return open_server_log(folder.get(), limit);
}

base::Result<base::UniqueFd> open_server_log(int folder, std::uint64_t limit) {
    struct stat st {};
    if (::fstatat(folder, "server.log", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) >= limit) {
        ::unlinkat(folder, "server.log.1", 0);
        if (::renameat(folder, "server.log", folder, "server.log.1") != 0)
            return base::fail(base::os_error(errno));
    }
    // Not blocking and not following a link: a FIFO or a link in its place
    // must neither hang start-up nor send the server's output elsewhere.
    const int fd = ::openat(folder, "server.log",
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return base::fail("server.log is a link");
        return base::fail(base::os_error(errno));
    }
    base::UniqueFd log(fd);
    if (::fstat(log.get(), &st) != 0) return base::fail(base::os_error(errno));
    if (!S_ISREG(st.st_mode)) return base::fail("server.log is not a regular file");
    ::fcntl(log.get(), F_SETFL, O_WRONLY | O_APPEND);
    return log;
}

}  // namespace crash
