/*
 * Inflates a gzip file in steps through the zlib functions that load_zlib supplies. open reads the
 * first block, checks the two gzip magic bytes and starts an inflater; State then carries the
 * z_stream, the input buffer, the file offset and the running output count between read calls.
 * read refills the buffer when it is empty, resets the inflater between concatenated members, and
 * fails on truncation, damage or output past max_output.
 */
#include "update/gzip_reader.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/io.h"
#include "update/lib_zlib.h"

namespace update {

namespace {

// Each fill reads up to 256 KiB.
constexpr std::size_t input_size = 1 << 18;
// zlib's window bits for a gzip wrapper only (no zlib or raw deflate).
constexpr int gzip_window = 16 + MAX_WBITS;

std::string unreadable(std::string_view why) {
    return "the update archive could not be read: " + std::string(why);
}

}  // namespace

struct GzipReader::State {
    const ZlibApi* lib = nullptr;
    int fd = -1;
    std::uint64_t max_output = 0;
    z_stream stream{};
    bool live = false;          // inflateInit2 succeeded
    bool member_ended = false;  // the last inflate ended a member
    bool input_ended = false;
    bool finished = false;
    // Offset for pread, so the descriptor's own file position is neither used nor moved.
    std::uint64_t read_at = 0;
    std::uint64_t produced = 0;
    std::vector<std::uint8_t> input = std::vector<std::uint8_t>(input_size);

    ~State() {
        if (live) lib->inflate_end(&stream);
    }

    // Retries on EINTR; a read of zero bytes marks the end of the file, and the buffer then holds
    // nothing.
    base::Result<void> fill() {
        for (;;) {
            const ssize_t n = ::pread(fd, input.data(), input.size(), static_cast<off_t>(read_at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return base::fail(unreadable(base::os_message(errno)));
            read_at += static_cast<std::uint64_t>(n);
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(n);
            input_ended = n == 0;
            return {};
        }
    }
};

GzipReader::GzipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipReader::GzipReader(GzipReader&&) noexcept = default;
GzipReader& GzipReader::operator=(GzipReader&&) noexcept = default;
GzipReader::~GzipReader() = default;

base::Result<GzipReader> GzipReader::open(int fd, std::uint64_t max_output) {
    // The state lives on the heap: zlib keeps a pointer to its stream.
    auto s = std::make_unique<State>();
    s->lib = TRY(load_zlib());
    s->fd = fd;
    s->max_output = max_output;
    TRY(s->fill());
    if (s->stream.avail_in < 2 || s->input[0] != 0x1f || s->input[1] != 0x8b)
        return base::fail(unreadable("it is not gzip-compressed"));
    // Any result but Z_OK is reported as a lack of memory.
    if (s->lib->inflate_init2(&s->stream, gzip_window, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
        Z_OK)
        return base::fail(unreadable("out of memory"));
    s->live = true;
    return GzipReader(std::move(s));
}

base::Result<std::size_t> GzipReader::read(std::span<std::uint8_t> out) {
    State& s = *state_;
    while (!s.finished && !out.empty()) {
        if (s.stream.avail_in == 0 && !s.input_ended) TRY(s.fill());
        if (s.member_ended) {
            // Another member may follow; only the end of the file ends the stream.
            if (s.stream.avail_in == 0) {
                // With no input left after a member, the stream ends if the file has ended;
                // otherwise the loop refills and looks again.
                s.finished = s.input_ended;
                continue;
            }
            s.lib->inflate_reset(&s.stream);
            s.member_ended = false;
        }
        s.stream.next_out = out.data();
        s.stream.avail_out = static_cast<uInt>(out.size());
        const int rc = s.lib->inflate(&s.stream, Z_NO_FLUSH);
        const std::size_t got = out.size() - s.stream.avail_out;
        if (rc == Z_STREAM_END) {
            s.member_ended = true;
        } else if (rc == Z_BUF_ERROR && s.input_ended) {
            return base::fail(unreadable("the gzip stream is cut short"));
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return base::fail(unreadable(s.stream.msg ? s.stream.msg : "the gzip stream is damaged"));
        }
        // Compared by subtraction so that no sum can overflow; with max_output at 1 << 32 the
        // message says 4 GiB.
        if (got > s.max_output - s.produced)
            return base::fail("the update archive is too large: more than " +
                              std::to_string(s.max_output >> 30) + " GiB unpacked");
        s.produced += got;
        if (got > 0) return got;
        // Nothing produced, no input left and the file ended without a member's end: the data
        // stops in the middle of a member.
        if (rc != Z_STREAM_END && s.stream.avail_in == 0 && s.input_ended)
            return base::fail(unreadable("the gzip stream is cut short"));
    }
    // Reached once the stream is finished, or at once when out is empty.
    return std::size_t{0};
}

}  // namespace update
