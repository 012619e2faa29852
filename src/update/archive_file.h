#pragma once

// A downloaded update archive, kept in a file without a name: it lives exactly
// as long as this object, so an archive that is never installed leaves nothing
// on disk, not even after a crash.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace update {

class ArchiveFile {
public:
    // An empty file in `folder`.
    static base::Result<ArchiveFile> create(const std::filesystem::path& folder);

    // No file: reading it fails.
    ArchiveFile() = default;
    ArchiveFile(ArchiveFile&& other) noexcept;
    ArchiveFile& operator=(ArchiveFile&& other) noexcept;
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    ~ArchiveFile();

    // Appends at the end; a full disk gives "not enough disk space for the
    // update in {folder}".
    base::Result<void> append(std::span<const std::uint8_t> bytes);

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    ArchiveFile(int fd, std::filesystem::path folder) : fd_(fd), folder_(std::move(folder)) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::filesystem::path folder_;
};

// The text for a write that failed for lack of space in `folder`.
std::string no_space_text(const std::filesystem::path& folder);
// True for the errno values of a full disk or an exhausted quota.
bool is_no_space(int err);

// Where a download goes: beside the bundle, where the install unpacks it, or
// the user's cache folder when nothing can be created there.
base::Result<ArchiveFile> create_download_file(const std::filesystem::path& bundle);

}  // namespace update
