#pragma once

// Installs a verified update archive (gzip tar of a whole bundle) in place of
// the bundle: unpacked into a new empty folder beside it, checked that it can
// start, then swapped in as a whole. Any failure leaves the old bundle as it
// was, and nothing beside it.

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "update/archive_file.h"

namespace update {

// Bounds of one archive, whatever its signature says.
inline constexpr std::uint64_t max_entries = 100'000;
inline constexpr std::uint64_t max_unpacked_bytes = 8ull << 30;
// The tar stream: the files' data and room for their headers.
inline constexpr std::uint64_t max_tar_bytes = max_unpacked_bytes + (1ull << 30);
// A gzip stream is hardly larger than what it holds.
inline constexpr std::uint64_t max_archive_bytes = max_unpacked_bytes;

// The shell inside a bundle, which the relaunch starts.
inline constexpr const char* bundle_shell = "Contents/MacOS/talvenix";

// Before its work, removes what installs of this bundle that no longer run
// left beside it.
base::Result<void> install_archive(const std::filesystem::path& bundle, const ArchiveFile& archive);

// Unpacks the archive into the empty folder `dest` (an open descriptor), with
// the first path component of every entry dropped. The gzip stream must be
// intact to its end and the tar archive must end with its end marker.
// Refuses absolute paths, "..", special files, paths through links, links
// that resolve outside `dest` (through the links of the tree), hard links to
// anything but a file made before, entries outside one top-level folder, and
// more than max_entries entries or max_unpacked_bytes. Writes every entry
// relative to its folder's descriptor, never truncating an earlier file.
// Modes lose setuid, setgid and sticky bits and obey the umask; `dest` ends
// with the mode of the archive's top-level folder. A full disk is reported
// for `shown_folder`.
base::Result<void> unpack_archive(const ArchiveFile& archive, int dest,
                                  const std::filesystem::path& shown_folder);

// The unpacked bundle `bundle` can start: its shell is a regular file that
// this user may run, reached through folders this user may search.
base::Result<void> check_runnable(int bundle);

}  // namespace update
