#include "main/startup/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace startup::instance {

namespace {

namespace fs = std::filesystem;

fs::path with_ext(const fs::path& base_path, const char* ext) {
    fs::path p = base_path;
    p += ".";
    p += ext;
    return p;
}

// What a successful claim keeps until the process ends: the open, locked
// lock file (holding it open holds the lock) and which socket it bound.
struct Held {
    std::string id;
    int lock_fd;
    fs::path socket;
    dev_t socket_dev;
    ino_t socket_ino;
};
std::mutex held_mutex;
std::vector<Held> held;

base::Result<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof addr.sun_path) return base::fail("path must be shorter than SUN_LEN");
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return addr;
}

base::Result<base::UniqueFd> bind_listener(const fs::path& path) {
    const sockaddr_un addr = TRY(socket_address(path));
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return base::fail(base::os_error(errno));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return base::fail(base::os_error(errno));
    if (::listen(fd.get(), SOMAXCONN) != 0) return base::fail(base::os_error(errno));
    return fd;
}

// Connects and closes at once without writing: the knock.
bool knock(const fs::path& path) {
    auto addr = socket_address(path);
    if (!addr) return false;
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// The runtime folder keeps the files from other users and from /tmp
// cleaners only when it is ours and closed to everyone else.
base::Result<void> check_private(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return base::fail(dir.string() + ": " + base::os_error(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return base::fail("the runtime folder " + dir.string() + " is not private to this user");
    return {};
}

// Whether the open lock file is still the one at `path`: one removed or
// replaced between our open and our lock (a cleaner, a quitting instance)
// locks nothing that another launch would see.
bool still_at(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// /tmp is shared with every local user: the lock file must be ours and a
// plain file, or someone else could hold our lock (flock works on a
// read-only descriptor) or point it elsewhere. O_NONBLOCK: a FIFO planted
// there must not hang the open.
base::Result<base::UniqueFd> open_lock_file(const fs::path& path) {
    base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) return base::fail(base::os_error(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return base::fail(base::os_error(errno));
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return base::fail("the lock file " + path.string() + " is not a regular file owned by this user");
    return fd;
}

}  // namespace

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

fs::path base(const fs::path& dir, std::string_view id) {
    char name[32];
    std::snprintf(name, sizeof name, "talvenix-%016llx", static_cast<unsigned long long>(fnv1a(id)));
    return dir / name;
}

ClaimOptions options_from_environment() {
    ClaimOptions options;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        options.dir = runtime;
        options.private_dir = true;
    }
    return options;
}

base::Result<std::optional<base::UniqueFd>> claim(std::string_view id) {
    return claim(id, options_from_environment());
}

base::Result<std::optional<base::UniqueFd>> claim(std::string_view id, const ClaimOptions& options) {
    const fs::path base_path = base(options.dir, id);
    const fs::path lock_path = with_ext(base_path, "lock");
    const fs::path sock_path = with_ext(base_path, "sock");

    if (options.private_dir) {
        TRY(check_private(options.dir));
    } else {
        std::error_code ec;
        fs::create_directories(lock_path.parent_path(), ec);
        if (ec) return base::fail(base::os_error(ec.value()));
    }

    base::UniqueFd lock = TRY(open_lock_file(lock_path));

    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            if (!still_at(lock.get(), lock_path)) {
                lock = TRY(open_lock_file(lock_path));
                if (std::chrono::steady_clock::now() >= deadline) return std::optional<base::UniqueFd>();
                continue;
            }
            // A socket left by an instance that ended without its exit event.
            ::unlink(sock_path.c_str());
            base::UniqueFd listener = TRY(bind_listener(sock_path));
            struct stat st {};
            if (::lstat(sock_path.c_str(), &st) != 0) return base::fail(base::os_error(errno));
            std::lock_guard guard(held_mutex);
            held.push_back(Held{std::string(id), lock.release(), sock_path, st.st_dev, st.st_ino});
            return std::optional<base::UniqueFd>(std::move(listener));
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return base::fail(base::os_error(errno));
        if (knock(sock_path)) return std::optional<base::UniqueFd>();
        if (std::chrono::steady_clock::now() >= deadline) return std::optional<base::UniqueFd>();
        std::this_thread::sleep_for(options.retry);
    }
}

void serve(base::UniqueFd listener, const std::function<void()>& on_knock) {
    constexpr std::chrono::milliseconds first_pause{10}, longest_pause{1000};
    auto pause = first_pause;
    bool failing = false;
    for (;;) {
        const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            failing = false;
            pause = first_pause;
            on_knock();
            ::close(fd);
            continue;
        }
        if (errno == EINTR) continue;
        // Typically no descriptor left (EMFILE) for a connection that waits
        // in the backlog: it is one knock, tried again until it goes through.
        if (!failing) on_knock();
        failing = true;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longest_pause);
    }
}

void release(std::string_view id) {
    std::lock_guard guard(held_mutex);
    for (const Held& h : held) {
        if (h.id != id) continue;
        struct stat st {};
        if (::lstat(h.socket.c_str(), &st) == 0 && st.st_dev == h.socket_dev && st.st_ino == h.socket_ino)
            ::unlink(h.socket.c_str());
    }
}

}  // namespace startup::instance
