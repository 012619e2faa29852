/*
 * Validates and decodes UTF-8. Everything rests on sequence_at, which gives either the length of a
 * well-formed sequence or the length of the bytes one U+FFFD stands for. decode, valid and lossy
 * use it directly; controls_replaced, trim and words go scalar by scalar through decode.
 * scalar_count and take_scalars only count bytes that are not continuation bytes, so they rely on
 * valid input.
 */
#include "base/utf8.h"

#include <cstdint>

namespace base::utf8 {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Continuation bytes have the bit pattern 10xxxxxx.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at `i`, or 0 when it is not one.
// When it is not, `bad` is the length of its maximal subpart (at least 1): the
// bytes that one replacement character stands for.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) return 1;

    std::size_t width = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 would start overlong two-byte forms, and F5 to FF and lone continuation bytes
    // start nothing; all of them reach the final else with `bad` at 1.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        width = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        width = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        width = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }

    // A lead byte at the very end is one bad byte.
    if (i + 1 >= s.size()) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b1 < lo || b1 > hi) return 0;
    // "\xE2\x82" at the end of the text: the second byte is in range, so `bad` becomes 2 and both
    // bytes become one U+FFFD. In "\xE2\x41" the second byte is out of range, so only E2 is bad
    // and 'A' is read next.
    bad = 2;
    for (std::size_t k = 2; k < width; ++k) {
        if (i + k >= s.size() || !is_continuation(byte(i + k))) return 0;
        bad = k + 1;
    }
    return width;
}

}  // namespace

char32_t decode(std::string_view text, std::size_t& i) {
    std::size_t bad = 0;
    const std::size_t len = sequence_at(text, i, bad);
    if (len == 0) {
        i += bad;
        return 0xFFFD;
    }
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The mask keeps the lead byte's payload: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
    // "\xC3\xA9" gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    return c;
}

bool valid(std::string_view bytes) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            out += replacement;
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

// On valid text each scalar has exactly one byte that is not a continuation byte, so counting
// those bytes counts scalars.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char b : text) {
        if (!is_continuation(b)) ++count;
    }
    return count;
}

std::string_view take_scalars(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            // Cuts just before the lead byte of scalar n + 1: n = 0 gives an empty view, and an n
            // at or past the count gives the whole text.
            if (seen == n) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string controls_replaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = decode(text, i);
        // A U+FFFD already in the text also comes out as U+FFFD, so the output looks the same
        // either way.
        if (is_control(c) || c == 0xFFFD) {
            out += replacement;
        } else {
            out.append(text.substr(at, i - at));
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        // `begin` is fixed at the first scalar that is not a space and `end` moves past each later
        // one; when the text is all spaces, `begin` never moves and the result is empty.
        if (is_space(decode(text, i))) continue;
        if (begin == text.size()) begin = at;
        end = i;
    }
    return begin < end ? text.substr(begin, end - begin) : text.substr(0, 0);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (is_space(decode(text, i))) {
            // A space closes the current word, if one is open; runs of spaces give no empty words.
            if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    // A word that runs to the end of the text has no space after it to close it.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

}  // namespace base::utf8
