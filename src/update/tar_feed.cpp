#include "update/tar_feed.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace update {

namespace {

// Two zero blocks end a tar archive.
constexpr std::size_t end_marker_size = 1024;
constexpr std::size_t chunk_size = 1 << 18;

}  // namespace

TarFeed::TarFeed(GzipReader gzip) : gzip_(std::move(gzip)), buffer_(end_marker_size + chunk_size) {}

la_ssize_t TarFeed::read(archive*, void* self, const void** out) {
    return static_cast<TarFeed*>(self)->next(out);
}

la_ssize_t TarFeed::next(const void** out) {
    // What was handed out last stays in front, up to the marker's size.
    const std::size_t keep = std::min(end_marker_size, history_ + chunk_);
    std::memmove(buffer_.data(), buffer_.data() + history_ + chunk_ - keep, keep);
    chunk_at_ += chunk_;
    history_ = keep;
    chunk_ = 0;
    auto got = gzip_.read(std::span(buffer_).subspan(keep));
    if (!got) {
        error_ = got.error();
        return -1;
    }
    chunk_ = *got;
    *out = buffer_.data() + keep;
    return static_cast<la_ssize_t>(chunk_);
}

base::Result<void> TarFeed::finish(std::uint64_t position) {
    // The marker's first bytes may still be in the buffer, the rest in the
    // stream that libarchive never asked for.
    const std::uint64_t held_from = chunk_at_ - history_;
    const std::uint64_t held_to = chunk_at_ + chunk_;
    bool marker = position >= held_from && position <= held_to;
    std::size_t zeros_wanted = end_marker_size;
    for (std::uint64_t at = position; marker && at < held_to && zeros_wanted > 0; ++at, --zeros_wanted)
        marker = buffer_[at - held_from] == 0;
    for (;;) {
        const std::size_t got = TRY(gzip_.read(buffer_));
        if (got == 0) break;
        for (std::size_t i = 0; marker && i < got && zeros_wanted > 0; ++i, --zeros_wanted)
            marker = buffer_[i] == 0;
    }
    if (!marker || zeros_wanted > 0)
        return base::fail("the update archive is cut short: the tar archive has no end marker");
    return {};
}

}  // namespace update
