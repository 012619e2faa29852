/*
 * Trims and splits UTF-8 text on the Unicode White_Space set, decoding one scalar at a time.
 * Trimming from the end steps back over continuation bytes to find where the last scalar begins
 * and checks that it decodes to exactly the bytes before the end. A bad or truncated sequence
 * decodes as a one-byte U+FFFD, which is no space, so it ends trimming and joins words.
 */
#include "main/unicode_space.h"

#include <cstddef>


namespace {

// Decodes the scalar starting at `i` and its length; an invalid byte counts
// as a one-byte non-space so that trimming stops at it.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    // Length from the lead byte's high bits: 0xC2 (110xxxxx) gives 2; a continuation byte or 0xF8
    // and above gives 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    // Keeps the lead byte's payload bits; for "\xC2\xA0" c starts at 0x02, then (0x02 << 6) | 0x20
    // gives 0xA0, no-break space.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (cb & 0x3F);
    }
    return {c, len};
}

// Start of the scalar that ends just before `end`.
std::size_t start_before(std::string_view s, std::size_t end) {
    // Steps back at most three continuation bytes, the most one scalar can have.
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto [c, len] = decode_at(s, begin);
        if (!is_unicode_space(c)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = start_before(s, end);
        auto [c, len] = decode_at(s, start);
        // If the bytes before end are not one whole scalar, the end is kept as it is.
        if (start + len != end || !is_unicode_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // npos means no word is open; runs of spaces and empty input add no empty words.
    std::size_t word_start = std::string_view::npos;
    while (i < s.size()) {
        auto [c, len] = decode_at(s, i);
        if (is_unicode_space(c)) {
            if (word_start != std::string_view::npos) words.push_back(s.substr(word_start, i - word_start));
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = i;
        }
        i += len;
    }
    if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
    return words;
}

