/*
 * Makes uniquely named, locked folders beside a bundle and removes those left by installs that
 * died. Each name is a prefix from leftover_prefix plus a six-character random suffix, and create
 * and sweep_leftovers build the prefix the same way from max_name_in, so the sweep recognises what
 * create makes. Both rely on an flock held on an open descriptor, which ends with the process that
 * holds it, and both recheck with still_named that the locked descriptor is still the folder at
 * that name before trusting it.
 */
#include "update/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "update/folder_tree.h"

namespace update {

namespace {

constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffix_size = 6;

// getrandom may return fewer bytes than asked or be interrupted, so the loop gathers all six,
// retrying on EINTR; each byte picks a character by remainder, e.g. byte 200 gives 200 % 62 = 14,
// the letter O.
std::string random_suffix() {
    unsigned char bytes[suffix_size] = {};
    std::size_t got = 0;
    while (got < suffix_size) {
        const ssize_t n = ::getrandom(bytes + got, suffix_size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes) out += letters[b % letters.size()];
    return out;
}

// Exactly six characters from the same alphabet, so a user's folder such as ".app.old-my-copy"
// that only starts with the prefix is never swept.
bool is_suffix(std::string_view s) {
    return s.size() == suffix_size && s.find_first_not_of(letters) == std::string_view::npos;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder `fd` is still the one named `name` in `parent`.
bool still_named(int parent, const std::string& name, int fd) {
    struct stat named {
    }, held{};
    return ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           same_file(named, held);
}

}  // namespace

std::size_t max_name_in(int parent) {
    // fpathconf gives -1 when the folder reports no limit or the call fails; NAME_MAX is used
    // then.
    const long n = ::fpathconf(parent, _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : NAME_MAX;
}

std::string leftover_prefix(std::string_view bundle_name, std::string_view kind, std::size_t max_name) {
    // The fixed part is two dots, the kind, the dash and the suffix: for max_name 255 and kind
    // "update", fixed is 15 and at most 240 bytes of the bundle's name are kept; when max_name is
    // no more than fixed, the name is dropped entirely.
    const std::size_t fixed = 1 + 1 + kind.size() + 1 + suffix_size;
    std::size_t keep = max_name > fixed ? std::min(bundle_name.size(), max_name - fixed) : 0;
    // Never half a UTF-8 sequence: back off to where the next one starts.
    while (keep > 0 && keep < bundle_name.size() &&
           (static_cast<unsigned char>(bundle_name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + std::string(bundle_name.substr(0, keep)) + "." + std::string(kind) + "-";
}

// A non-blocking try: false at once when another open descriptor holds the lock or the call fails
// for any reason but EINTR.
bool try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Waits for the lock; a failure other than EINTR ends the wait without holding it.
void lock(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

base::Result<Staging> Staging::create(int parent, std::string_view bundle_name, std::string_view kind) {
    const std::string prefix = leftover_prefix(bundle_name, kind, max_name_in(parent));
    // Up to 100 random names; a name already taken just means trying another, while any other
    // mkdirat error is returned at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + random_suffix();
        if (::mkdirat(parent, name.c_str(), S_IRWXU) != 0) {
            if (errno == EEXIST) continue;
            return base::fail(base::os_message(errno));
        }
        base::UniqueFd fd(open_folder(parent, name));
        // The folder just made is removed again so a failed open leaves nothing behind.
        if (!fd) {
            const int err = errno;
            ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
            return base::fail(base::os_message(err));
        }
        lock(fd.get());
        // Between its making and the lock another install may have taken it
        // for a leftover and removed it: then try another name.
        if (still_named(parent, name, fd.get())) return Staging(parent, std::move(name), std::move(fd));
    }
    // All 100 names were taken or lost to a sweep, reported as EEXIST.
    return base::fail(base::os_message(EEXIST));
}

Staging::~Staging() {
    // parent_ is -1 after keep() or after being moved from, and then nothing is removed.
    if (parent_ >= 0) remove_tree(parent_, name_);
}

void sweep_leftovers(int parent, std::string_view bundle_name) {
    const std::size_t max_name = max_name_in(parent);
    const std::string prefixes[] = {leftover_prefix(bundle_name, "update", max_name),
                                    leftover_prefix(bundle_name, "old", max_name)};
    std::vector<std::string> found;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // passed and `parent` stays open for the caller.
    if (const int copy = ::dup(parent); copy >= 0) {
        DIR* dir = ::fdopendir(copy);
        if (!dir) {
            ::close(copy);
            return;
        }
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name(e->d_name);
            for (const auto& prefix : prefixes)
                if (name.starts_with(prefix) && is_suffix(name.substr(prefix.size())))
                    found.emplace_back(name);
        }
        ::closedir(dir);
    }
    // Names are collected first and removed only after the listing is closed, so the folder is not
    // changed while readdir walks it.
    for (const auto& name : found) {
        base::UniqueFd fd(open_folder(parent, name, true));
        // A folder whose lock is held belongs to an install that still runs.
        if (!fd || !try_lock(fd.get()) || !still_named(parent, name, fd.get())) continue;
        // The contents go first because unlinkat with AT_REMOVEDIR removes only an empty folder;
        // the lock is held throughout.
        remove_contents(fd.get());
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace update
