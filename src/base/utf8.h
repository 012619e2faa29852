#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

bool valid(std::string_view bytes);
// Invalid sequences become U+FFFD, as a lossy decoder does.
std::string lossy(std::string_view bytes);
// Number of Unicode scalar values; the text must be valid UTF-8.
std::size_t scalar_count(std::string_view text);
// The first `n` scalar values of valid UTF-8 text.
std::string_view take_scalars(std::string_view text, std::size_t n);

}  // namespace base::utf8
