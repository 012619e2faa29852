#pragma once

// Installs a verified update archive (gzip tar of a whole bundle) in place of
// the bundle: unpacked into a new empty folder beside it, then swapped in as a
// whole. Any failure leaves the old bundle as it was, and nothing beside it.

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "update/archive_file.h"

namespace update {

// Bounds of one archive, whatever its signature says.
inline constexpr std::uint64_t max_entries = 100'000;
inline constexpr std::uint64_t max_unpacked_bytes = 8ull << 30;
// A gzip stream is hardly larger than what it holds.
inline constexpr std::uint64_t max_archive_bytes = max_unpacked_bytes;

base::Result<void> install_archive(const std::filesystem::path& bundle, const ArchiveFile& archive);

// Unpacks the archive into `dest`, an existing empty folder, with the first
// path component of every entry dropped. Refuses absolute paths, "..", special
// files, links that resolve outside `dest` (through the links of the tree),
// entries outside one top-level folder, and more than max_entries entries or
// max_unpacked_bytes. Modes lose setuid, setgid and sticky bits and obey the
// umask; `dest` ends with the mode of the archive's top-level folder.
base::Result<void> unpack_archive(const ArchiveFile& archive, const std::filesystem::path& dest);

// Removes a tree, making its folders writable and searchable first.
void remove_tree(const std::filesystem::path& root);

}  // namespace update
