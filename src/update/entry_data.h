#pragma once

// The data of one file entry, written block by block at the offsets the
// archive gives, so that a sparse file keeps its holes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "base/result.h"

namespace update {

struct DataBlock {
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t offset = 0;
};

// The entry's next block, nullopt after its last, or the reader's error.
using NextBlock = std::function<base::Result<std::optional<DataBlock>>()>;

// Why the data did not land: the reader's error as it stands, or else the
// errno of a write that failed.
struct DataFailure {
    std::optional<base::Error> read;
    int write_error = 0;
};

// Writes every block into the file `fd`, then makes the file `size` bytes
// long when its last block ends before that (a sparse file may end in a
// hole).
std::expected<void, DataFailure> write_data(int fd, const NextBlock& next, std::uint64_t size);

}  // namespace update
