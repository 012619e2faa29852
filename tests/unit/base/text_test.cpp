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
