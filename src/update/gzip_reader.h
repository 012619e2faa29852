#pragma once

// The gzip stream of an update archive, inflated piece by piece. Every
// member's trailer (CRC-32 and length) is checked, concatenated members are
// one stream, and anything after the last member that is not another whole
// member is an error: only a complete, intact stream reads to its end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"

namespace update {

class GzipReader {
public:
    // Reads the file `fd` from its start; it must stay open while reading.
    // `max_output` bounds what the whole stream may inflate to.
    static base::Result<GzipReader> open(int fd, std::uint64_t max_output);
    GzipReader(GzipReader&&) noexcept;
    GzipReader& operator=(GzipReader&&) noexcept;
    ~GzipReader();

    // Inflates into `out`; gives how many bytes it wrote, 0 only at the end
    // of the stream.
    base::Result<std::size_t> read(std::span<std::uint8_t> out);

private:
    struct State;
    explicit GzipReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace update
