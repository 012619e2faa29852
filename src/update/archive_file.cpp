/*
 * Keeps a downloaded update in a file reachable only through the descriptor that ArchiveFile owns
 * and closes. create opens such a file in a folder, append writes at the tracked size, and
 * create_download_file chooses the folder: beside the bundle first, else a cache folder under
 * XDG_CACHE_HOME or HOME.
 */
#include "update/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/io.h"

namespace update {

namespace fs = std::filesystem;

namespace {

// An unnamed file in `folder`: O_TMPFILE where the file system has it, else a
// named one removed at once.
base::Result<int> unnamed_file(const fs::path& folder) {
    // With O_TMPFILE the file never has a name, so closing the descriptor frees its space.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Only these errno values mean O_TMPFILE is unsupported there; any other, such as a permission
    // error, fails without trying the named fallback.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return base::fail("cannot write the update in " + folder.string() + ": " + base::os_message(errno));
    std::string templ = (folder / ".talvenix-download-XXXXXX").string();
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        return base::fail("cannot write the update in " + folder.string() + ": " + base::os_message(errno));
    ::unlink(templ.c_str());
    return fd;
}

fs::path cache_folder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // A relative or empty XDG_CACHE_HOME is ignored and HOME/.cache used instead.
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "talvenix";
    const char* home = std::getenv("HOME");
    // With HOME unset or empty this is /.cache/talvenix.
    return fs::path(home && home[0] ? home : "/") / ".cache" / "talvenix";
}

}  // namespace

bool is_no_space(int err) { return err == ENOSPC || err == EDQUOT; }

std::string no_space_text(const fs::path& folder) {
    return "not enough disk space for the update in " + folder.string();
}

base::Result<ArchiveFile> ArchiveFile::create(const fs::path& folder) {
    return ArchiveFile(TRY(unnamed_file(folder)), folder);
}

// The source is left with -1, so its destructor closes nothing.
ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), folder_(std::move(other.folder_)) {}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        folder_ = std::move(other.folder_);
    }
    return *this;
}

ArchiveFile::~ArchiveFile() {
    if (fd_ >= 0) ::close(fd_);
}

base::Result<void> ArchiveFile::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // pwrite at size_ makes the file offset irrelevant. A short write loops with the rest: 10
        // bytes of which 4 are written leaves 6, written at size_ plus 4.
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (is_no_space(errno)) return base::fail(no_space_text(folder_));
            return base::fail("cannot write the update in " + folder_.string() + ": " +
                              base::os_message(errno));
        }
        size_ += static_cast<std::uint64_t>(n);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

base::Result<ArchiveFile> create_download_file(const fs::path& bundle) {
    const fs::path beside = bundle.parent_path();
    if (!beside.empty()) {
        // Any failure beside the bundle, such as a read-only folder, is dropped and the cache
        // folder tried.
        if (auto file = ArchiveFile::create(beside)) return file;
    }
    const fs::path cache = cache_folder();
    std::error_code ec;
    // Creates the cache folder and its parents when missing.
    fs::create_directories(cache, ec);
    if (ec) return base::fail("cannot write the update in " + cache.string() + ": " + ec.message());
    return ArchiveFile::create(cache);
}

}  // namespace update
