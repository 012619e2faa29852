/*
 * Writes each block with pwrite at its own offset, retrying on EINTR and on partial writes. It
 * tracks the furthest byte written, and if the blocks end before size, ftruncate extends the file
 * to size.
 */
#include "update/entry_data.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace update {

std::expected<void, DataFailure> write_data(int fd, const NextBlock& next, std::uint64_t size) {
    auto write_failed = [](int err) { return std::unexpected(DataFailure{std::nullopt, err}); };
    std::uint64_t end = 0;
    for (;;) {
        auto block = next();
        if (!block) return std::unexpected(DataFailure{std::move(block.error()), 0});
        if (!*block) break;
        const char* data = (*block)->data;
        std::size_t left = (*block)->size;
        std::uint64_t at = (*block)->offset;
        while (left > 0) {
            const ssize_t n = ::pwrite(fd, data, left, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes is treated as EIO, so the loop cannot spin forever.
            if (n <= 0) return write_failed(n < 0 ? errno : EIO);
            data += n;
            left -= static_cast<std::size_t>(n);
            at += static_cast<std::uint64_t>(n);
        }
        end = std::max(end, at);
    }
    // For example, blocks ending at 4096 with a size of 8192 are followed by ftruncate to 8192,
    // which leaves a trailing hole.
    if (end < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) return write_failed(errno);
    return {};
}

}  // namespace update
