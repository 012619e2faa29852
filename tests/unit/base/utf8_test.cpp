#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    std::string lossy;  // for valid input, the input itself
};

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
        EXPECT_TRUE(base::utf8::valid(base::utf8::lossy(c.bytes))) << c.what;
    }
}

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
