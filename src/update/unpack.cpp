/*
 * Unpacks a gzip-compressed tar update archive into an existing destination folder. unpack_archive
 * loads libarchive, feeds it the inflated stream through TarFeed and hands each header to
 * Unpacker::add, which checks the size limits and that every entry sits under one top-level
 * folder, then writes folders, regular files, symbolic links and hard links below it; devices,
 * pipes and sockets are refused. Only after the last header are the tar end marker and gzip stream
 * checked, every symbolic link resolved through the finished tree, and folder modes and times
 * applied, in that order. Errors name each entry as the archive spells it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/io.h"
#include "update/entry_data.h"
#include "update/entry_limits.h"
#include "update/entry_path.h"
#include "update/entry_times.h"
#include "update/folder_modes.h"
#include "update/folder_tree.h"
#include "update/gzip_reader.h"
#include "update/install.h"
#include "update/lib_archive.h"
#include "update/link_check.h"
#include "update/tar_feed.h"

namespace update {

namespace fs = std::filesystem;

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(ArchiveApi::read_free)>;

// Reads the octal value after "Umask:", e.g. "Umask:\t0022" gives 022; when /proc lacks it, the
// mask is set and at once restored to learn it.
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

std::string unreadable(std::string_view why) {
    return "the update archive could not be read: " + std::string(why);
}

// One archive's entries, written below the new bundle folder.
class Unpacker {
public:
    // The tree gets its own duplicate of `dest`, so the caller's descriptor stays open and
    // unchanged; with umask 022, keep_ is 0755, and setuid, setgid and sticky bits never pass the
    // 0777 mask.
    Unpacker(const ArchiveApi& lib, int dest, const fs::path& shown_folder)
        : lib_(lib),
          tree_(base::UniqueFd(::dup(dest))),
          keep_(0777 & ~current_umask()),
          shown_folder_(shown_folder) {}

    // True when no entry was admitted.
    bool empty() const { return limits_.none(); }

    base::Result<void> add(archive* in, archive_entry* entry) {
        // A negative size from libarchive counts as zero; limits are checked before anything is
        // written.
        const std::uint64_t size =
            static_cast<std::uint64_t>(std::max<la_int64_t>(0, lib_.entry_size(entry)));
        TRY(limits_.admit(size));

        const char* name = lib_.entry_pathname(entry);
        const std::string shown(name ? name : "");
        const EntryPath path = TRY(entry_path(shown));
        // The first entry fixes the top-level folder that every later one must share.
        if (!top_) top_ = path.top;
        if (*top_ != path.top)
            return base::fail("the update archive's entries are not all under one top-level folder: " +
                              *top_ + " and " + path.top);

        const mode_t type = lib_.entry_filetype(entry);
        const mode_t mode = lib_.entry_perm(entry) & keep_;
        Times times;
        if (lib_.entry_mtime_is_set(entry)) {
            times.set = true;
            times.mtime.tv_sec = lib_.entry_mtime(entry);
            times.mtime.tv_nsec = lib_.entry_mtime_nsec(entry);
        }
        // A hard link is handled before the type switch, whatever type its entry reports.
        if (const char* hardlink = lib_.entry_hardlink(entry)) {
            if (path.rest.empty())
                return base::fail("the update archive's top-level entry is not a folder: " + shown);
            return add_hard_link(path.rest, shown, hardlink);
        }
        switch (type) {
            case AE_IFDIR:
                // The top folder itself is the new bundle folder, which exists.
                if (path.rest.empty()) {
                    folders_.record_top(mode);
                    return {};
                }
                return add_folder(path.rest, shown, mode, times);
            case AE_IFREG:
            case AE_IFLNK:
                if (path.rest.empty())
                    return base::fail("the update archive's top-level entry is not a folder: " + shown);
                if (type == AE_IFLNK) return add_symlink(path.rest, shown, lib_.entry_symlink(entry), times);
                return add_file(in, path.rest, shown, mode, size, times);
            default:
                return base::fail("the update archive holds a special file (device, pipe or socket): " +
                                  shown);
        }
    }

    // Every symbolic link of the finished tree, resolved through the tree.
    base::Result<void> check_links() { return update::check_links(tree_, links_); }

    // Final folder modes and times; the bundle folder without a top-level
    // entry keeps what the umask allows.
    base::Result<void> finish_folders() { return folders_.apply(tree_, keep_); }

private:
    // The folder that `parts` (an entry's path without its last component)
    // names, made as needed.
    base::Result<int> folder_for(std::span<const std::string> parts, const std::string& shown) {
        // The true asks the tree to make missing folders; a walk that meets a symbolic link is
        // refused so nothing is written outside the tree.
        auto fd = tree_.folder(parts, true);
        if (fd) return *fd;
        if (fd.error().through_link)
            return base::fail("the update archive holds a path that goes through a link: " + shown);
        return base::fail(write_failure(shown, fd.error().error));
    }

    // What a failed write on disk means for the user.
    std::string write_failure(const std::string& shown, int err) const {
        // Running out of space gets the user-facing text naming the folder, not the entry.
        if (is_no_space(err)) return no_space_text(shown_folder_);
        return "the update could not be unpacked: " + shown + ": " + base::os_message(err);
    }

    // Makes room for a new entry `name` in `dir`: whatever an earlier entry
    // put there goes (a folder only when empty), so nothing is written
    // through it.
    base::Result<void> clear_place(int dir, const Parts& rest, const std::string& shown) {
        const std::string& name = rest.back();
        struct stat st {};
        // Nothing at the name means nothing to clear; AT_SYMLINK_NOFOLLOW removes a link itself
        // rather than its target.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        const bool folder = S_ISDIR(st.st_mode);
        // A non-empty folder cannot be removed, and that failure is returned.
        if (::unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0)
            return base::fail(write_failure(shown, errno));
        // The tree drops any descriptor it holds for the removed folder.
        if (folder) tree_.forget(rest);
        return {};
    }

    base::Result<void> add_folder(const Parts& rest, const std::string& shown, mode_t mode,
                                  const Times& times) {
        TRY(folder_for(rest, shown));
        // Only recorded here: finish_folders applies modes and times once every entry is in, since
        // writing into a folder afterwards would change its modification time.
        folders_.record(rest, mode, times);
        return {};
    }

    base::Result<void> add_file(archive* in, const Parts& rest, const std::string& shown, mode_t mode,
                                std::uint64_t size, const Times& times) {
        const int dir = TRY(folder_for(std::span(rest).first(rest.size() - 1), shown));
        const std::string& name = rest.back();
        // O_EXCL with O_NOFOLLOW never opens an existing file or link at the name, so data is
        // never written through one; EEXIST clears the place and tries once more.
        constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        base::UniqueFd fd(::openat(dir, name.c_str(), flags, mode));
        if (!fd && errno == EEXIST) {
            TRY(clear_place(dir, rest, shown));
            fd.reset(::openat(dir, name.c_str(), flags, mode));
        }
        if (!fd) return base::fail(write_failure(shown, errno));
        // Pulls the entry's data blocks from libarchive for write_data; ARCHIVE_WARN still yields
        // the block, and a negative offset is taken as zero.
        auto next = [&]() -> base::Result<std::optional<DataBlock>> {
            const void* block = nullptr;
            size_t got = 0;
            la_int64_t offset = 0;
            const int r = lib_.read_data_block(in, &block, &got, &offset);
            if (r == ARCHIVE_EOF) return std::nullopt;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return base::fail(read_failure(in));
            return DataBlock{static_cast<const char*>(block), got,
                             static_cast<std::uint64_t>(std::max<la_int64_t>(0, offset))};
        };
        if (auto written = write_data(fd.get(), next, size); !written) {
            // A read failure is passed on unchanged; a write failure becomes a user-facing
            // message.
            if (written.error().read) return std::unexpected(*written.error().read);
            return base::fail(write_failure(shown, written.error().write_error));
        }
        timespec values[2];
        // Times are set after the data so the writes do not overwrite them.
        if (times.set) ::futimens(fd.get(), times.values(values));
        // close is checked because a deferred write error can show up only there.
        if (::close(fd.release()) != 0) return base::fail(write_failure(shown, errno));
        return {};
    }

    base::Result<void> add_symlink(const Parts& rest, const std::string& shown, const char* target,
                                   const Times& times) {
        // The target text is checked before anything is made.
        if (!target || !text_stays_inside(rest, target))
            return base::fail(link_outside(shown, target ? target : ""));
        const int dir = TRY(folder_for(std::span(rest).first(rest.size() - 1), shown));
        const std::string& name = rest.back();
        if (::symlinkat(target, dir, name.c_str()) != 0) {
            if (errno != EEXIST) return base::fail(write_failure(shown, errno));
            TRY(clear_place(dir, rest, shown));
            if (::symlinkat(target, dir, name.c_str()) != 0) return base::fail(write_failure(shown, errno));
        }
        timespec values[2];
        // AT_SYMLINK_NOFOLLOW sets the link's own times, not those of its target.
        if (times.set) ::utimensat(dir, name.c_str(), times.values(values), AT_SYMLINK_NOFOLLOW);
        // Recorded for check_links, which runs once the tree is complete, since a link's target
        // may come later in the archive.
        links_[join(rest)] = shown;
        return {};
    }

    // A hard link's target must be a file the archive already made, reached
    // through real folders only: through a symbolic link it could name a file
    // outside the bundle. Data the entry carries is never written: it would
    // go into that earlier file.
    base::Result<void> add_hard_link(const Parts& rest, const std::string& shown, const char* hardlink) {
        auto target = entry_path(hardlink);
        // The target must be under the same top-level folder and cannot be that folder itself.
        if (!target || target->top != *top_ || target->rest.empty())
            return base::fail(link_outside(shown, hardlink));
        // The false asks for an existing folder only, never making one.
        auto target_dir = tree_.folder(std::span(target->rest).first(target->rest.size() - 1), false);
        if (!target_dir) return base::fail(link_outside(shown, hardlink));
        // The tree may close its descriptor on the next walk.
        const base::UniqueFd from(::dup(*target_dir));
        const std::string& from_name = target->rest.back();
        struct stat file {};
        if (!from || ::fstatat(from.get(), from_name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file.st_mode))
            return base::fail(link_outside(shown, hardlink));
        const int dir = TRY(folder_for(std::span(rest).first(rest.size() - 1), shown));
        const std::string& name = rest.back();
        if (::linkat(from.get(), from_name.c_str(), dir, name.c_str(), 0) == 0) return {};
        if (errno != EEXIST) return base::fail(write_failure(shown, errno));
        struct stat there {};
        // A name already linked to the very same file, as when an entry is repeated, is left as it
        // is.
        if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == file.st_dev &&
            there.st_ino == file.st_ino)
            return {};
        TRY(clear_place(dir, rest, shown));
        if (::linkat(from.get(), from_name.c_str(), dir, name.c_str(), 0) != 0)
            return base::fail(write_failure(shown, errno));
        return {};
    }

public:
    // Shared with unpack_archive for libarchive's own failures.
    std::string read_failure(archive* in) const {
        const char* text = lib_.error_string(in);
        return unreadable(text ? text : "unknown error");
    }

private:
    const ArchiveApi& lib_;
    FolderTree tree_;
    const mode_t keep_;
    // A reference: the path given to the constructor must outlive the Unpacker.
    const fs::path& shown_folder_;
    std::optional<std::string> top_;
    EntryLimits limits_;
    FolderModes folders_;
    MadeLinks links_;
};

}  // namespace

base::Result<void> unpack_archive(const ArchiveFile& file, int dest, const fs::path& shown_folder) {
    auto loaded = load_archive();
    if (!loaded) return base::fail("the update could not be unpacked: " + loaded.error().text);
    const ArchiveApi& lib = **loaded;
    // A negative descriptor means the downloaded file is no longer open.
    if (file.fd() < 0) return base::fail(unreadable("the downloaded file is gone"));
    TarFeed feed(TRY(GzipReader::open(file.fd(), max_tar_bytes)));
    ReadArchive in(lib.read_new(), lib.read_free);
    if (!in) return base::fail(unreadable("out of memory"));
    // Only the tar format is enabled; the feed already inflates the gzip layer.
    lib.read_support_format_tar(in.get());
    Unpacker unpacker(lib, dest, shown_folder);
    // A failure inside the feed says more than libarchive's account of it.
    auto read_failure = [&] {
        return feed.error() ? std::unexpected(*feed.error()) : base::fail(unpacker.read_failure(in.get()));
    };
    // The feed is the client data handed back to TarFeed::read for each block.
    if (lib.read_open(in.get(), &feed, nullptr, &TarFeed::read, nullptr) != ARCHIVE_OK) return read_failure();
    for (;;) {
        archive_entry* entry = nullptr;
        const int rc = lib.read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return read_failure();
        if (auto added = unpacker.add(in.get(), entry); !added) {
            // An error from the feed explains an entry failure better than the entry's own
            // message.
            if (feed.error()) return std::unexpected(*feed.error());
            return added;
        }
    }
    if (unpacker.empty()) return base::fail("the update archive is empty");
    // The end marker and gzip trailer are checked only after all entries, then links, with folder
    // modes and times applied last.
    TRY(feed.finish(static_cast<std::uint64_t>(lib.read_header_position(in.get()))));
    TRY(unpacker.check_links());
    return unpacker.finish_folders();
}

}  // namespace update
