/*
 * Tests the UTF-8 helpers: validation, lossy conversion, decoding one scalar at a time, trimming
 * and word splitting at Unicode White_Space, control-character replacement, scalar counting and
 * taking prefixes by scalar. One table of byte strings drives valid, lossy and decode, so all
 * three must agree on where replacements go and how many there are. The white-space and control
 * tests also show that invalid or truncated sequences never count as space and are replaced byte
 * by byte.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// U+FFFD encoded in UTF-8.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    std::string lossy;  // for valid input, the input itself
};

// The expected lossy strings show the replacement rule. A byte that can never begin a valid
// sequence gives one R per byte, so C0 80 gives two. A truncated but well-formed prefix gives one
// R in all, so F0 9F 98 gives one. In "lead then lead", the second C3 starts a new, valid é.
const Case cases[] = {
    {"empty", "", true, ""},
    {"ascii", "abc", true, "abc"},
    {"two bytes", "\xC3\xA9", true, "\xC3\xA9"},
    {"three bytes", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
    {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"last scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"nul", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    {"lone continuation", "a\x80z", false, "a" + R + "z"},
    {"two continuations", "\x80\xBF", false, R + R},
    {"overlong two", "\xC0\x80", false, R + R},
    {"overlong C1", "\xC1\xBF", false, R + R},
    {"overlong three", "\xE0\x80\x80", false, R + R + R},
    {"overlong four", "\xF0\x80\x80\x80", false, R + R + R + R},
    {"surrogate", "\xED\xA0\x80", false, R + R + R},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
    {"F5 lead", "\xF5\x80\x80\x80", false, R + R + R + R},
    {"FF byte", "\xFF", false, R},
    {"truncated two", "\xC3", false, R},
    {"truncated three", "\xE2\x82", false, R},
    {"truncated four", "\xF0\x9F\x98", false, R},
    {"truncated then ascii", "\xF0\x9F\x98z", false, R + "z"},
    {"truncated three then ascii", "\xE2z", false, R + "z"},
    {"lead then lead", "\xC3\xC3\xA9", false, R + "\xC3\xA9"},
    {"mixed", "Hello\xF0\x90\x80World\xC3\xA9", false, "Hello" + R + "World\xC3\xA9"},
};

TEST(Utf8, ValidityAndLossyDecoding) {
    for (const Case& c : cases) {
        EXPECT_EQ(base::utf8::valid(c.bytes), c.valid) << c.what;
        EXPECT_EQ(base::utf8::lossy(c.bytes), c.lossy) << c.what;
        // Whatever the input, the lossy copy must itself be valid.
        EXPECT_TRUE(base::utf8::valid(base::utf8::lossy(c.bytes))) << c.what;
    }
}

// A test-only encoder without range checks, fed only scalars from decode. For example, U+00E9
// gives 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Scalar by scalar, the decoder reads what the lossy copy holds.
TEST(Utf8, DecodesScalarByScalarAsTheLossyCopy) {
    for (const Case& c : cases) {
        std::string again;
        for (std::size_t i = 0; i < c.bytes.size();) {
            const std::size_t before = i;
            // decode advances i past what it consumed and, for bad input, returns a scalar that
            // re-encodes to the R found in the lossy copy.
            again += encode(base::utf8::decode(c.bytes, i));
            // Every call must consume at least one byte, or this loop would never end.
            ASSERT_GT(i, before) << c.what;
        }
        EXPECT_EQ(again, c.lossy) << c.what;
    }
}

// trim removes White_Space at both ends and leaves inner spaces alone. words splits on runs of it
// and yields no empty words, as the double space in the status line shows. A truncated E3 80 is
// not an ideographic space and stays part of the word.
TEST(Utf8, TrimsAndSplitsAtUnicodeWhiteSpace) {
    struct SpaceCase {
        const char* what;
        std::string text;
        std::string trimmed;
        std::vector<std::string> words;
    } space_cases[] = {
        {"empty", "", "", {}},
        {"only spaces", " \t\n\r\x0B\x0C", "", {}},
        {"ascii around", " 8123\r", "8123", {"8123"}},
        {"no-break and ideographic",
         "\xC2\xA0"
         "8123\xE3\x80\x80",
         "8123",
         {"8123"}},
        {"next line and line separator", "\xC2\x85x\xE2\x80\xA8", "x", {"x"}},
        {"inside stays",
         " a\xE2\x80\x89"
         "b ",
         "a\xE2\x80\x89"
         "b",
         {"a", "b"}},
        {"status line",
         "HTTP/1.1  200\xE2\x80\xAFOK",
         "HTTP/1.1  200\xE2\x80\xAFOK",
         {"HTTP/1.1", "200", "OK"}},
        // Not White_Space: zero width space, byte order mark.
        {"zero width",
         "\xE2\x80\x8Bx\xEF\xBB\xBF",
         "\xE2\x80\x8Bx\xEF\xBB\xBF",
         {"\xE2\x80\x8Bx\xEF\xBB\xBF"}},
        // An invalid sequence is not white space.
        {"invalid byte", " \xFF ", "\xFF", {"\xFF"}},
        {"truncated space", "x\xE3\x80", "x\xE3\x80", {"x\xE3\x80"}},
    };
    for (const auto& c : space_cases) {
        EXPECT_EQ(base::utf8::trim(c.text), c.trimmed) << c.what;
        const auto words = base::utf8::words(c.text);
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << c.what;
    }
    // These include the edges of the U+2000 to U+200A range, NEL and the line and paragraph
    // separators.
    for (char32_t c :
         {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(base::utf8::is_space(c)) << std::hex << static_cast<unsigned>(c);
    // Their neighbours just outside the white-space ranges, plus U+180E, U+200B, U+FEFF and
    // U+FFFD, are not space.
    for (char32_t c :
         {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0x180E, 0x200B, 0x2060, 0x3001, 0xFEFF, 0xFFFD})
        EXPECT_FALSE(base::utf8::is_space(c)) << std::hex << static_cast<unsigned>(c);
}

// Each C0 control including tab and newline, DEL, and each C1 control from U+0080 to U+009F
// becomes one R. In "a\xC2\xFF", the bare C2 and the FF each become one R. An R already in the
// text stays a single R.
TEST(Utf8, ReplacesEveryControlCharacterAndNothingElse) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string text;
        std::string replaced;
    } cases[] = {
        {"plain", "Trip to \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "Trip to \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        {"nul inside", std::string("a\0b", 3), "a" + r + "b"},
        {"c0 ends", "\x01\x1Fx\t\n\r\x1B", r + r + "x" + r + r + r + r},
        {"del", "a\x7F", "a" + r},
        {"c1 first and last", "\xC2\x80-\xC2\x85-\xC2\x9F", r + "-" + r + "-" + r},
        // Neighbours that are no controls stay.
        {"neighbours", " ~\xC2\xA0\xE2\x80\xA8", " ~\xC2\xA0\xE2\x80\xA8"},
        {"invalid sequence", "a\xC2\xFF", "a" + r + r},
        {"replacement stays one", "a" + r, "a" + r},
    };
    for (const auto& c : cases) EXPECT_EQ(base::utf8::controls_replaced(c.text), c.replaced) << c.what;
}

// scalar_count counts scalars, not bytes. take_scalars(text, n) gives the byte prefix that holds
// the first n scalars, and the whole text when n is larger than the count.
TEST(Utf8, CountsAndTakesScalars) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
    EXPECT_EQ(base::utf8::scalar_count(text), 5u);
    EXPECT_EQ(base::utf8::scalar_count(""), 0u);

    const std::string prefixes[] = {
        "", "a", "a\xC3\xA9", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", text,
    };
    for (std::size_t n = 0; n < std::size(prefixes); ++n) {
        EXPECT_EQ(base::utf8::take_scalars(text, n), prefixes[n]) << n;
    }
    EXPECT_EQ(base::utf8::take_scalars(text, 100), text);
    EXPECT_EQ(base::utf8::take_scalars("", 3), "");
}

}  // namespace
