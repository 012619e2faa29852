#pragma once

// Reading a small file that anyone may have put in place of the expected one.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace base {

// The largest file read_small_file reads: 1 MiB.
inline constexpr std::size_t small_file_limit = 1024 * 1024;

// The whole content of a regular file of at most `limit` bytes. Anything else
// is an error without waiting or reading on: a FIFO, a device (/dev/zero), a
// folder, or a file that is or grows larger than the limit.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit = small_file_limit);

}  // namespace base
