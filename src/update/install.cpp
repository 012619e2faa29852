#include "update/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/io.h"
#include "base/text.h"
#include "update/lib_archive.h"

namespace update {

namespace fs = std::filesystem;

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(ArchiveApi::read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(ArchiveApi::write_free)>;

// The kernel gives up on a path after this many links; so does the check.
constexpr int max_link_hops = 40;

std::string archive_error(const ArchiveApi& lib, archive* a) {
    const char* text = lib.error_string(a);
    return text ? text : "unknown error";
}

// Splits a relative path into its components; "." and empty ones vanish.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    for (std::string_view part : base::split(path, '/'))
        if (!part.empty() && part != ".") out.emplace_back(part);
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

// Where an entry lands below the new bundle folder: its path without the top
// folder. Refuses what could land elsewhere.
struct EntryPath {
    std::string top;
    std::vector<std::string> rest;
};

base::Result<EntryPath> entry_path(std::string_view raw) {
    const std::string shown(raw);
    if (raw.empty()) return base::fail("the update archive holds an entry without a name");
    if (raw.front() == '/') return base::fail("the update archive holds an absolute path: " + shown);
    auto parts = components(raw);
    for (const auto& p : parts)
        if (p == "..")
            return base::fail("the update archive holds a path that climbs out of the bundle: " + shown);
    if (parts.empty()) return base::fail("the update archive holds an entry without a name");
    EntryPath e;
    e.top = parts.front();
    e.rest.assign(parts.begin() + 1, parts.end());
    return e;
}

std::string link_outside(std::string_view shown, std::string_view target) {
    return "the update archive holds a link that points outside the bundle: " + std::string(shown) + " -> " +
           std::string(target);
}

// A link's text alone, from the link's folder, must stay inside the bundle.
bool text_stays_inside(const std::vector<std::string>& link_rest, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> at(link_rest.begin(), link_rest.end());
    if (!at.empty()) at.pop_back();  // the link's own name
    for (const auto& part : components(target)) {
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
        } else {
            at.push_back(part);
        }
    }
    return true;
}

// Follows `target` from the folder `at` (components below `root`) the way the
// system would, through the links already in the tree. False when it ends
// outside `root`. A chain longer than the system follows resolves nowhere.
bool resolves_inside(const fs::path& root, std::vector<std::string> at, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    auto first = components(target);
    std::deque<std::string> pending(first.begin(), first.end());
    int hops = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(std::move(part));
        const fs::path here = root / join(at);
        struct stat st {};
        if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        if (++hops > max_link_hops) return true;
        std::error_code ec;
        const std::string next = fs::read_symlink(here, ec).native();
        if (ec || next.empty() || next.front() == '/') return false;
        at.pop_back();
        auto parts = components(next);
        pending.insert(pending.begin(), parts.begin(), parts.end());
    }
    return true;
}

// A hard link's target must be a file the archive already made, reached
// through real folders only: a link made through a symbolic link could name a
// file outside the bundle, and libarchive truncates a hard-linked file that
// has data.
bool is_file_below(const fs::path& root, const std::vector<std::string>& rest) {
    fs::path p = root;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        p /= rest[i];
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return false;
        if (i + 1 < rest.size() ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
    }
    return !rest.empty();
}

// Every symbolic link of the finished tree, resolved through the tree.
base::Result<void> check_links(const fs::path& root, const std::map<std::string, std::string>& shown_names) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        const std::string rel = it->path().lexically_relative(root).native();
        std::vector<std::string> at = components(rel);
        at.pop_back();
        const std::string target = fs::read_symlink(it->path(), ec).native();
        if (ec || !resolves_inside(root, at, target)) {
            auto shown = shown_names.find(rel);
            return base::fail(link_outside(shown == shown_names.end() ? rel : shown->second, target));
        }
    }
    if (ec) return base::fail("the update could not be unpacked: " + root.string() + ": " + ec.message());
    return {};
}

mode_t current_umask() {
    // /proc gives it without changing it; changing it, even for a moment,
    // would race with files other threads create.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// What a failed write on disk means for the user.
std::string write_failure(const ArchiveApi& lib, archive* out, const fs::path& dest) {
    if (is_no_space(lib.error_number(out))) return no_space_text(dest.parent_path());
    return "the update could not be unpacked: " + archive_error(lib, out);
}

}  // namespace

void remove_tree(const fs::path& root) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(root.c_str());
        return;
    }
    ::chmod(root.c_str(), (st.st_mode & 0777) | S_IRWXU);
    std::vector<fs::path> children;
    std::error_code ec;
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        children.push_back(it->path());
    for (const auto& child : children) remove_tree(child);
    ::rmdir(root.c_str());
}

base::Result<void> unpack_archive(const ArchiveFile& file, const fs::path& dest_in) {
    // Entries are written by absolute name below a link-free prefix, so that
    // the symbolic-link guard looks only at what the archive made.
    std::error_code ec;
    const fs::path dest = fs::canonical(dest_in, ec);
    if (ec) return base::fail("the update could not be unpacked: " + dest_in.string() + ": " + ec.message());
    auto loaded = load_archive();
    if (!loaded) return base::fail("the update could not be unpacked: " + loaded.error().text);
    const ArchiveApi& lib = **loaded;
    ReadArchive in(lib.read_new(), lib.read_free);
    WriteArchive out(lib.write_disk_new(), lib.write_free);
    if (!in || !out) return base::fail("the update archive could not be read: out of memory");
    lib.read_support_filter_gzip(in.get());
    lib.read_support_format_tar(in.get());
    lib.read_support_format_gnutar(in.get());
    // Modes are given exactly (masked below), so the umask is not applied twice.
    lib.write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                              ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                              ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (file.fd() < 0 || ::lseek(file.fd(), 0, SEEK_SET) != 0)
        return base::fail("the update archive could not be read: the downloaded file is gone");
    if (lib.read_open_fd(in.get(), file.fd(), 1 << 16) != ARCHIVE_OK)
        return base::fail("the update archive could not be read: " + archive_error(lib, in.get()));

    const mode_t keep = 0777 & ~current_umask();
    std::optional<std::string> top;
    std::optional<mode_t> top_mode;
    std::map<std::string, mode_t> folder_modes;     // applied once everything is written
    std::map<std::string, std::string> link_names;  // as the archive names them, for errors
    std::uint64_t count = 0;
    std::uint64_t unpacked = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = lib.read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            return base::fail("the update archive could not be read: " + archive_error(lib, in.get()));
        // Only a gzip-compressed archive is accepted.
        if (count == 0 && lib.filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP)
            return base::fail("the update archive is not gzip-compressed");
        if (++count > max_entries)
            return base::fail("the update archive is too large: more than " + std::to_string(max_entries) +
                              " entries");
        const std::uint64_t size = static_cast<std::uint64_t>(std::max<la_int64_t>(0, lib.entry_size(entry)));
        if (size > max_unpacked_bytes - unpacked)
            return base::fail("the update archive is too large: more than 8 GiB unpacked");
        unpacked += size;

        const char* name = lib.entry_pathname(entry);
        const EntryPath path = TRY(entry_path(name ? name : ""));
        if (!top) top = path.top;
        if (*top != path.top)
            return base::fail("the update archive's entries are not all under one top-level folder: " + *top +
                              " and " + path.top);

        const mode_t type = lib.entry_filetype(entry);
        const char* hardlink = lib.entry_hardlink(entry);
        const std::string shown(name);
        const std::string rel = join(path.rest);
        const mode_t mode = lib.entry_perm(entry) & keep;
        if (hardlink) {
            auto target = entry_path(hardlink);
            if (!target || target->top != *top || !is_file_below(dest, target->rest))
                return base::fail(link_outside(shown, hardlink));
            lib.entry_set_hardlink(entry, (dest / join(target->rest)).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = lib.entry_symlink(entry);
            if (!target || !text_stays_inside(path.rest, target))
                return base::fail(link_outside(shown, target ? target : ""));
            link_names[rel] = shown;
        } else if (type == AE_IFDIR) {
            // Folders stay writable until the end, whatever the archive says.
            if (path.rest.empty()) {
                top_mode = mode;
            } else {
                folder_modes[rel] = mode;
            }
            lib.entry_set_perm(entry, S_IRWXU);
        } else if (type == AE_IFREG) {
            lib.entry_set_perm(entry, mode);
        } else {
            return base::fail("the update archive holds a special file (device, pipe or socket): " + shown);
        }
        // The top folder itself is the new bundle folder, which already exists.
        if (path.rest.empty()) {
            if (type != AE_IFDIR)
                return base::fail("the update archive's top-level entry is not a folder: " + shown);
            continue;
        }
        lib.entry_set_pathname(entry, (dest / rel).c_str());
        if (lib.write_header(out.get(), entry) != ARCHIVE_OK)
            return base::fail(write_failure(lib, out.get(), dest));
        if (size > 0 && !hardlink) {
            const void* block = nullptr;
            size_t got = 0;
            la_int64_t offset = 0;
            for (;;) {
                int r = lib.read_data_block(in.get(), &block, &got, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
                    return base::fail("the update archive could not be read: " +
                                      archive_error(lib, in.get()));
                if (lib.write_data_block(out.get(), block, got, offset) != ARCHIVE_OK)
                    return base::fail(write_failure(lib, out.get(), dest));
            }
        }
        if (lib.write_finish_entry(out.get()) != ARCHIVE_OK)
            return base::fail(write_failure(lib, out.get(), dest));
    }
    if (count == 0) return base::fail("the update archive is empty");
    if (lib.write_close(out.get()) != ARCHIVE_OK) return base::fail(write_failure(lib, out.get(), dest));

    TRY(check_links(dest, link_names));

    // Final folder modes, deepest first, so that each folder is still
    // searchable while those below it are set.
    std::vector<std::pair<std::string, mode_t>> folders(folder_modes.begin(), folder_modes.end());
    std::ranges::sort(folders, [](const auto& a, const auto& b) {
        return std::ranges::count(a.first, '/') > std::ranges::count(b.first, '/');
    });
    for (const auto& [rel, mode] : folders) {
        const fs::path p = dest / rel;
        struct stat st {};
        // A later entry may have put something else in the folder's place.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (::chmod(p.c_str(), mode) != 0)
            return base::fail("the update could not be unpacked: " + p.string() + ": " +
                              base::os_message(errno));
    }
    if (::chmod(dest.c_str(), top_mode.value_or(keep)) != 0)
        return base::fail("the update could not be unpacked: " + dest.string() + ": " +
                          base::os_message(errno));
    return {};
}

namespace {

// Removes a staging or old copy on every return.
struct Staging {
    fs::path path;
    ~Staging() {
        if (!path.empty()) remove_tree(path);
    }
};

}  // namespace

base::Result<void> install_archive(const fs::path& bundle_in, const ArchiveFile& archive) {
    fs::path bundle = fs::absolute(bundle_in).lexically_normal();
    if (bundle.filename().empty()) bundle = bundle.parent_path();
    struct stat st {};
    if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return base::fail("the bundle to replace is not a folder: " + bundle.string());
    const fs::path parent = bundle.parent_path().empty() ? fs::path(".") : bundle.parent_path();
    std::string templ = (parent / ("." + bundle.filename().string() + ".update-XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return base::fail("cannot write beside the bundle in " + parent.string() + ": " +
                          base::os_message(errno));
    Staging staging{templ};

    TRY(unpack_archive(archive, staging.path));

    if (::renameat2(AT_FDCWD, staging.path.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0) {
        // The staging name now holds the old bundle; Staging removes it.
        return {};
    }
    const int exchange_error = errno;
    if (exchange_error != EINVAL && exchange_error != ENOSYS && exchange_error != EOPNOTSUPP)
        return base::fail("the new bundle could not be moved into place at " + bundle.string() + ": " +
                          base::os_message(exchange_error));
    // No atomic exchange here: move the old bundle aside, then the new one in,
    // and put the old one back when the second step fails.
    std::string aside = (parent / ("." + bundle.filename().string() + ".old-XXXXXX")).string();
    if (!::mkdtemp(aside.data()))
        return base::fail("cannot write beside the bundle in " + parent.string() + ": " +
                          base::os_message(errno));
    ::rmdir(aside.c_str());
    if (::rename(bundle.c_str(), aside.c_str()) != 0)
        return base::fail("the old bundle could not be moved aside: " + base::os_message(errno));
    if (::rename(staging.path.c_str(), bundle.c_str()) != 0) {
        const int err = errno;
        ::rename(aside.c_str(), bundle.c_str());
        return base::fail("the new bundle could not be moved into place at " + bundle.string() + ": " +
                          base::os_message(err));
    }
    staging.path = aside;
    return {};
}

}  // namespace update
