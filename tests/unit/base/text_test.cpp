#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(Split, EveryPieceBetweenSeparatorsIncludingEmptyOnes) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> pieces;
    };
    const Case cases[] = {
        {"", {""}}, {"a", {"a"}}, {"a/b", {"a", "b"}}, {"/a//b/", {"", "a", "", "b", ""}}, {"/", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(base::split(c.text, '/'), c.pieces) << c.text;
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
    EXPECT_EQ(base::ascii_lower("CmdOrCtrl+Shift+Z"), "cmdorctrl+shift+z");
    // Bytes of other scripts are left alone, whatever the locale.
    EXPECT_EQ(base::ascii_lower("\xC3\x84X\xC4"), "\xC3\x84x\xC4");
}

}  // namespace

namespace {

TEST(Printable, ControlCharactersBecomeEscapesAndTheTextStaysOneLine) {
    struct Case {
        std::string_view text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text, ÄÖ and \xE2\x80\xA6", "plain text, ÄÖ and \xE2\x80\xA6"},
        {"a\nforged: line", "a\\nforged: line"},
        {"cr\r tab\t", "cr\\r tab\\t"},
        {std::string_view("nul\0end", 7), "nul\\u{0}end"},
        {"esc\x1b[31m del\x7f", "esc\\u{1b}[31m del\\u{7f}"},
        // C1 controls (U+0085 NEL, U+009B CSI) are control characters too.
        {"nel\xC2\x85 csi\xC2\x9B", "nel\\u{85} csi\\u{9b}"},
        // Bytes that are not UTF-8 never reach the terminal as they are.
        {"bad\x9B\xFF", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::printable(c.text), c.shown) << c.text;
}

TEST(Printable, CutsAtTheLimitInCharactersWithAnEllipsis) {
    EXPECT_EQ(base::printable(std::string(1000, 'x')), std::string(1000, 'x'));
    EXPECT_EQ(base::printable(std::string(1001, 'x')), std::string(1000, 'x') + "\xE2\x80\xA6");
    // Characters, not bytes: 1,000 two-byte letters fit.
    std::string umlauts;
    for (int i = 0; i < 1000; ++i) umlauts += "\xC3\xA4";
    EXPECT_EQ(base::printable(umlauts), umlauts);
    // An escape is never cut in half.
    EXPECT_EQ(base::printable(std::string(999, 'x') + "\n"), std::string(999, 'x') + "\xE2\x80\xA6");
    EXPECT_EQ(base::printable(std::string(998, 'x') + "\n"), std::string(998, 'x') + "\\n");
    // A megabyte of input gives a bounded line.
    EXPECT_LE(base::printable(std::string(1 << 20, '\n')).size(), 1003u);
    EXPECT_EQ(base::printable("abcdef", 3), "abc\xE2\x80\xA6");
}

}  // namespace
