#include "main/startup/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace instance {

namespace {

namespace fs = std::filesystem;

fs::path with_ext(const fs::path& base_path, const char* ext) {
    fs::path p = base_path;
    p += ".";
    p += ext;
    return p;
}

// The open, locked lock files of successful claims; holding them open holds
// the locks until the process ends.
std::mutex held_mutex;
std::vector<int> held;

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

static fs::path base_in(const fs::path& dir, std::string_view id) {
    char name[32];
    std::snprintf(name, sizeof name, "talvenix-%016llx", static_cast<unsigned long long>(fnv1a(id)));
    return dir / name;
}

fs::path base(std::string_view id) { return base_in("/tmp", id); }

base::Result<std::optional<base::UniqueFd>> claim(std::string_view id) { return claim(id, ClaimOptions{}); }

base::Result<std::optional<base::UniqueFd>> claim(std::string_view id, const ClaimOptions& options) {
    const fs::path base_path = base_in(options.dir, id);
    const fs::path lock_path = with_ext(base_path, "lock");
    const fs::path sock_path = with_ext(base_path, "sock");

    std::error_code ec;
    fs::create_directories(lock_path.parent_path(), ec);
    if (ec) return base::fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");

    base::UniqueFd lock = TRY(open_lock_file(lock_path));

    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // A socket left by an instance that ended without its exit event.
            ::unlink(sock_path.c_str());
            base::UniqueFd listener = TRY(bind_listener(sock_path));
            std::lock_guard guard(held_mutex);
            held.push_back(lock.release());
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
    for (;;) {
        const int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        // A connection and an accept error alike count as a knock.
        on_knock();
        if (fd >= 0) ::close(fd);
    }
}

void release(std::string_view id) { release(id, "/tmp"); }

void release(std::string_view id, const fs::path& dir) {
    ::unlink(with_ext(base_in(dir, id), "sock").c_str());
}

}  // namespace instance
