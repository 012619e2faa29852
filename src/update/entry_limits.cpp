#include "update/entry_limits.h"

#include <string>

#include "update/install.h"

namespace update {

base::Result<void> EntryLimits::admit(std::uint64_t size) {
    if (count_ >= max_entries)
        return base::fail("the update archive is too large: more than " + std::to_string(max_entries) +
                          " entries");
    // Compared against what is left, so that no sum can wrap.
    if (size > max_unpacked_bytes - bytes_)
        return base::fail("the update archive is too large: more than " +
                          std::to_string(max_unpacked_bytes >> 30) + " GiB unpacked");
    ++count_;
    bytes_ += size;
    return {};
}

}  // namespace update
