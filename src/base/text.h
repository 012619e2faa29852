#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// ASCII letters in lower case; every other byte as it is.
std::string ascii_lower(std::string_view text);

// The pieces of `text` between each `separator`, empty ones included: n
// separators give n + 1 pieces.
std::vector<std::string_view> split(std::string_view text, char separator);

// The value of one hex digit, or -1.
int hex_digit(char c);
// Each "%" and two hex digits as the byte they give; any other "%" stays.
std::string percent_decode(std::string_view text);
// C0 controls, DEL, every byte above 0x7F and the bytes in `also` as "%XX"
// (upper-case hex); all else as it is.
std::string percent_encode(std::string_view text, std::string_view also = {});
// The longest diagnostic text built from outside input, in characters.
inline constexpr std::size_t max_shown_chars = 1000;

// Outside input made fit for one diagnostic line: control characters (U+0000
// to U+001F, U+007F to U+009F) become escapes (\n, \r, \t, \u{1b}), bytes that
// are not UTF-8 become U+FFFD, and a text longer than `max_chars` characters
// is cut there and ends in "…". A forged line break or terminal command never
// reaches standard error, and a huge field never makes a huge line.
std::string printable(std::string_view text, std::size_t max_chars = max_shown_chars);

}  // namespace base
