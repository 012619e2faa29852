#include "base/text.h"

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"

namespace base {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

std::string printable(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = utf8::decode(text, i);
        std::string piece;
        if (c == U'\n') {
            piece = "\\n";
        } else if (c == U'\r') {
            piece = "\\r";
        } else if (c == U'\t') {
            piece = "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
            piece = escape;
        } else if (c == 0xFFFD) {
            // Invalid bytes decode to U+FFFD too; either way it is written whole.
            piece = "\xEF\xBF\xBD";
        } else {
            piece = text.substr(start, i - start);
        }
        const std::size_t width = utf8::scalar_count(piece);
        if (chars + width > max_chars) return out + "\u2026";
        out += piece;
        chars += width;
    }
    return out;
}

}  // namespace base
