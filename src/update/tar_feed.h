#pragma once

// The tar stream of an update archive as libarchive reads it: inflated from
// the gzip file piece by piece, with the end marker checked once libarchive
// has found the end of the archive, and every gzip trailer checked by
// inflating the rest of the stream.

#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "update/gzip_reader.h"

namespace update {

// Hands libarchive the tar stream (archive_read_open's read callback, with
// the feed as its data). It keeps the last bytes it gave out, so that the
// end marker can still be looked at after libarchive has read it.
class TarFeed {
public:
    explicit TarFeed(GzipReader gzip);

    static la_ssize_t read(archive*, void* self, const void** out);

    // The error that made the last read fail, if one did.
    const std::optional<base::Error>& error() const { return error_; }

    // Once libarchive has found the end of the archive at `position`: the two
    // zero blocks are there, and the gzip stream inflates to its end.
    base::Result<void> finish(std::uint64_t position);

private:
    la_ssize_t next(const void** out);

    GzipReader gzip_;
    std::vector<std::uint8_t> buffer_;
    std::size_t history_ = 0;     // bytes before the chunk, handed out earlier
    std::size_t chunk_ = 0;       // the chunk handed out last
    std::uint64_t chunk_at_ = 0;  // where it starts in the tar stream
    std::optional<base::Error> error_;
};

}  // namespace update
