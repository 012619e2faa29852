#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// ASCII letters in lower case; every other byte as it is.
std::string ascii_lower(std::string_view text);

// The pieces of `text` between each `separator`, empty ones included: n
// separators give n + 1 pieces.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace base
