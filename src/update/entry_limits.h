#pragma once

// The bounds of one update archive, counted from the entries' headers before
// any of their data is written, whatever the archive's signature says.

#include <cstdint>

#include "base/result.h"

namespace update {

class EntryLimits {
public:
    // Counts one more entry whose header claims `size` bytes of data. Fails
    // once the entries are more than max_entries or their data more than
    // max_unpacked_bytes; a failure leaves the counts as they were.
    base::Result<void> admit(std::uint64_t size);

    bool none() const { return count_ == 0; }

private:
    std::uint64_t count_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace update
