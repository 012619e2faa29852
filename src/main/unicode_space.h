#pragma once

#include <string_view>
#include <vector>


// Unicode White_Space, the set that line trimming and word splitting use.
bool is_unicode_space(char32_t c);

// `s` without Unicode white space at either end; `s` must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view s);

// The words of `s` between runs of Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view s);

