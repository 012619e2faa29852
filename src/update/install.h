#pragma once

// Installs a verified update archive (gzip tar of a whole bundle) in place of
// the bundle: unpacked into a new empty folder beside it, then swapped in as a
// whole. Any failure leaves the old bundle as it was.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace update {

base::Result<void> install_archive(const std::filesystem::path& bundle,
                                   std::span<const std::uint8_t> archive);

// Unpacks the archive into `dest`, an existing empty folder, with the first
// path component of every entry dropped. Refuses absolute paths, "..", special
// files, links that point outside `dest`, and entries outside one top-level folder.
base::Result<void> unpack_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& dest);

}  // namespace update
