/*
 * Byte-level text helpers: ASCII lower-casing, splitting on one byte, percent encoding and
 * decoding, and printable(). printable() walks the text one scalar at a time with utf8::decode and
 * escapes controls. It counts the characters it has written so it can stop at a limit.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"

namespace base {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Only A to Z change; bytes above 0x7F, including every UTF-8 byte, pass unchanged.
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // split("a,,b", ',') gives "a", "", "b", and an empty text gives one empty piece.
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs both digits: "%41" (size 3, 0 + 2 < 3) gives "A", while a trailing "%4" stays as
        // it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_digit(text[i + 1]);
            const int lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // The decoded byte is not decoded again: "%2541" gives "%41".
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string percent_encode(std::string_view text, std::string_view also) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Space and printable ASCII pass unless `also` lists them; "é" (bytes C3 A9) becomes
        // "%C3%A9".
        if (c < 0x20 || c >= 0x7F || also.find(static_cast<char>(c)) != std::string_view::npos) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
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
        } else if (utf8::is_control(c)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
            piece = escape;
        } else if (c == 0xFFFD) {
            // Invalid bytes decode to U+FFFD too; either way it is written whole.
            piece = "\xEF\xBF\xBD";
        } else {
            piece = text.substr(start, i - start);
        }
        // Escapes count by their written length, so "\n" takes two characters of the limit.
        const std::size_t width = utf8::scalar_count(piece);
        // The piece that would pass the limit is dropped whole: with max_chars 3, "abcd" gives
        // "abc…".
        if (chars + width > max_chars) return out + "\u2026";
        out += piece;
        chars += width;
    }
    return out;
}

}  // namespace base
