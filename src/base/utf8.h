#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base::utf8 {

bool valid(std::string_view bytes);
// Invalid sequences become U+FFFD, as a lossy decoder does.
std::string lossy(std::string_view bytes);
// Number of Unicode scalar values; the text must be valid UTF-8.
std::size_t scalar_count(std::string_view text);
// The first `n` scalar values of valid UTF-8 text.
std::string_view take_scalars(std::string_view text, std::size_t n);

// The scalar value at `i`, moving `i` past it. An invalid sequence reads as
// U+FFFD and `i` moves past its maximal subpart, as lossy() does.
char32_t decode(std::string_view text, std::size_t& i);

// Unicode White_Space.
bool is_space(char32_t c);
// C0 controls, DEL and C1 controls.
bool is_control(char32_t c);
// `text` with each control character, and each invalid sequence, as U+FFFD:
// for texts that the system shows, where a NUL would cut them short.
std::string controls_replaced(std::string_view text);
// `text` without white space at either end. An invalid sequence is not white
// space, so trimming stops at it.
std::string_view trim(std::string_view text);
// The words of `text` between runs of white space.
std::vector<std::string_view> words(std::string_view text);

}  // namespace base::utf8
