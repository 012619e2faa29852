#include "main/supervision/server_stdout.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace supervision {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Server lines are nearly always ASCII: eight bytes at a time, and the full
// UTF-8 check only for a line that has a byte above 0x7F.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return base::utf8::valid(text);
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) & 0x80) return base::utf8::valid(text);
    return true;
}

// Where to cut `text` at most `max` bytes in, so that a character that is
// split by the cut moves whole to the next piece.
std::size_t piece_end(std::string_view text, std::size_t max) {
    std::size_t cut = max;
    for (int k = 0; k < 3 && cut > 0 && is_continuation(text[cut]); ++k) --cut;
    return (cut == 0 || is_continuation(text[cut])) ? max : cut;
}

// Splits the server's stdout into lines: the first goes to the channel, the
// later ones are batched into `out` and written once per read, so a burst of
// short lines costs one write and a line in progress is never searched again.
class StdoutLines {
public:
    StdoutLines(LineSender& first_line, int copy_fd) : first_line_(first_line), copy_fd_(copy_fd) {}

    void feed(std::string_view chunk) {
        while (!chunk.empty()) {
            const auto* nl = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
            if (dropping_) {
                // The rest of a first line too long to be the port line.
                if (!nl) break;
                dropping_ = false;
                chunk.remove_prefix(static_cast<std::size_t>(nl - chunk.data()) + 1);
                continue;
            }
            if (!nl) {
                pending_.append(chunk);
                dropping_ = first_too_long();
                forward_pieces();
                break;
            }
            const std::size_t len = static_cast<std::size_t>(nl - chunk.data());
            if (pending_.empty()) {
                take(chunk.substr(0, len), true);
            } else {
                pending_.append(chunk.substr(0, len));
                if (!first_too_long()) {
                    forward_pieces();
                    take(pending_, true);
                }
                pending_.clear();
                // A long line's buffer is not kept for the short ones.
                if (pending_.capacity() > kept_capacity) pending_ = std::string();
            }
            chunk.remove_prefix(len + 1);
        }
        flush();
    }

    void first_read_failed() { first_ = false; }

    void end_of_stream() {
        if (!pending_.empty()) take(pending_, false);
        pending_.clear();
        flush();
    }

private:
    static constexpr std::size_t kept_capacity = 64 * 1024;

    // A first line beyond its limit is no port line: an empty text is sent
    // in its place, and what was read of it is let go.
    bool first_too_long() {
        if (!first_ || pending_.size() <= max_first_line) return false;
        first_ = false;
        first_line_.send(std::string());
        pending_ = std::string();
        return true;
    }

    // Whatever of a later line in progress goes beyond the limit leaves in
    // pieces; the first line is kept whole up to its own limit.
    void forward_pieces() {
        if (first_) return;
        while (pending_.size() > max_server_line) {
            const std::size_t cut = piece_end(pending_, max_server_line);
            take(std::string_view(pending_).substr(0, cut), false);
            pending_.erase(0, cut);
        }
    }

    void take(std::string_view line, bool ended) {
        if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool valid = valid_utf8(line);
        if (first_) {
            first_ = false;
            if (valid) first_line_.send(std::string(line));
            return;  // an invalid first line is dropped; copying goes on
        }
        // A later line is copied whatever it holds: stopping would leave the
        // server writing into a closed pipe.
        if (valid && line.size() > kept_capacity) {
            // A long line goes out as it is, not through a copy.
            flush();
            base::write_all(copy_fd_, line);
            out_ += '\n';
            return;
        }
        if (valid) {
            out_.append(line);
        } else {
            out_ += base::utf8::lossy(line);
        }
        out_ += '\n';
    }

    void flush() {
        if (out_.empty()) return;
        base::write_all(copy_fd_, out_);
        out_.clear();
        if (out_.capacity() > kept_capacity) out_ = std::string();
    }

    LineSender& first_line_;
    int copy_fd_;
    bool first_ = true;
    bool dropping_ = false;
    std::string pending_;
    std::string out_;
};

}  // namespace

void read_server_stdout(base::UniqueFd stdout_fd, LineSender first_line, int copy_fd) {
    StdoutLines lines(first_line, copy_fd);
    std::vector<char> buffer(64 * 1024);
    bool first_read = true;
    for (;;) {
        const ssize_t n = ::read(stdout_fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A failed first read counts as a dropped first line.
            if (!first_read) break;
            first_read = false;
            lines.first_read_failed();
            continue;
        }
        first_read = false;
        if (n == 0) {
            lines.end_of_stream();
            break;
        }
        lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    stdout_fd.reset();
    first_line.disconnect();
}

}  // namespace supervision
