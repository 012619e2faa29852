#include "update/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "update/entry_path.h"

namespace update {

namespace {

// Folders kept open by a tree; a walk deeper than this keeps only its end.
constexpr std::size_t max_open = 128;

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in folder `fd`: its subfolders, and everything else.
struct Listing {
    std::vector<std::string> folders;
    std::vector<std::string> others;
};

Listing list(int fd) {
    Listing out;
    const int copy = ::dup(fd);
    if (copy < 0) return out;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return out;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        bool folder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        (folder ? out.folders : out.others).emplace_back(name);
    }
    ::closedir(dir);
    return out;
}

// Removes everything in folder `fd` but its subfolders, which it gives.
std::vector<std::string> clear_files(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    Listing listing = list(fd);
    for (const auto& name : listing.others) ::unlinkat(fd, name.c_str(), 0);
    return std::move(listing.folders);
}

}  // namespace

int open_folder(int parent, const std::string& name, bool make_accessible) {
    int fd = ::openat(parent, name.c_str(), folder_flags);
    if (fd >= 0 || errno != EACCES || !make_accessible) return fd;
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return -1;
    if (::fchmodat(parent, name.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    return ::openat(parent, name.c_str(), folder_flags);
}

void remove_contents(int top) {
    // Down one folder at a time, back up through "..": one descriptor per
    // level would run out on a deep tree, and a path would grow too long.
    struct Level {
        std::string name;                  // in the folder above
        std::vector<std::string> folders;  // still to empty
    };
    base::UniqueFd here(::dup(top));
    if (!here) return;
    std::vector<Level> levels;
    levels.push_back({"", clear_files(here.get())});
    for (;;) {
        Level& level = levels.back();
        if (!level.folders.empty()) {
            std::string name = std::move(level.folders.back());
            level.folders.pop_back();
            const int child = open_folder(here.get(), name, true);
            if (child < 0) {
                // Not a folder any longer, or one that cannot be opened.
                ::unlinkat(here.get(), name.c_str(), 0);
                continue;
            }
            here.reset(child);
            levels.push_back({std::move(name), clear_files(here.get())});
            continue;
        }
        if (levels.size() == 1) return;
        const std::string name = std::move(level.name);
        levels.pop_back();
        base::UniqueFd up(::openat(here.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!up) return;
        here = std::move(up);
        ::unlinkat(here.get(), name.c_str(), AT_REMOVEDIR);
    }
}

void remove_tree(int parent, const std::string& name) {
    base::UniqueFd fd(open_folder(parent, name, true));
    if (!fd) {
        ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    remove_contents(fd.get());
    fd.reset();
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

namespace {

// One step down from `at`, making the folder when asked.
std::expected<int, FolderTree::Failure> step(int at, const std::string& name, bool create) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(at, name.c_str(), folder_flags);
        if (fd >= 0) return fd;
        const int err = errno;
        if (err == ENOTDIR || err == ELOOP) {
            struct stat st {};
            if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return std::unexpected(FolderTree::Failure{ELOOP, true});
            if (!create || ::unlinkat(at, name.c_str(), 0) != 0)
                return std::unexpected(FolderTree::Failure{err});
        } else if (err != ENOENT || !create) {
            return std::unexpected(FolderTree::Failure{err});
        }
        if (::mkdirat(at, name.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            return std::unexpected(FolderTree::Failure{errno});
    }
    return std::unexpected(FolderTree::Failure{ENOENT});
}

}  // namespace

int FolderTree::keep(std::string key, int fd) {
    if (open_.size() >= max_open) {
        auto oldest = std::ranges::min_element(open_, {}, [](const auto& item) { return item.second.used; });
        open_.erase(oldest);
    }
    Open& kept = open_[std::move(key)];
    kept.fd.reset(fd);
    kept.used = ++clock_;
    return fd;
}

void FolderTree::forget(std::span<const std::string> parts) {
    const std::string key = join(parts);
    std::erase_if(open_, [&](const auto& item) {
        return item.first == key || (item.first.starts_with(key) && item.first[key.size()] == '/');
    });
}

std::expected<int, FolderTree::Failure> FolderTree::folder(std::span<const std::string> parts, bool create) {
    if (parts.empty()) return root_.get();
    // Where each prefix of the path ends in its text.
    std::vector<std::size_t> ends;
    std::string key;
    for (const auto& part : parts) {
        if (!key.empty()) key += '/';
        key += part;
        ends.push_back(key.size());
    }
    // From the deepest folder already open.
    std::size_t have = 0;
    int at = root_.get();
    for (std::size_t n = parts.size(); n > 0; --n) {
        if (auto it = open_.find(std::string_view(key).substr(0, ends[n - 1])); it != open_.end()) {
            it->second.used = ++clock_;
            have = n;
            at = it->second.fd.get();
            break;
        }
    }
    // A walk deeper than the tree keeps open keeps only its end; a step
    // that is not kept is closed after the next one.
    const bool keep_steps = parts.size() - have < max_open;
    base::UniqueFd passing;
    for (std::size_t i = have; i < parts.size(); ++i) {
        const int fd = TRY(step(at, parts[i], create));
        if (keep_steps || i + 1 == parts.size()) {
            at = keep(key.substr(0, ends[i]), fd);
            passing.reset();
        } else {
            passing.reset(fd);
            at = fd;
        }
    }
    return at;
}

}  // namespace update
