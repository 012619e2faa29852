/*
 * Tests how update::Version parses text and orders versions. The parameterized suite parses each
 * candidate with parse_lenient, which accepts leading "v" prefixes, and each running version with
 * the strict parse. It then checks whether candidate > running matches the expected flag. The
 * remaining tests cover strict rejection, the canonical text from to_string, and equality that
 * counts build metadata.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace update {
namespace {

// One catalogue row; newer is the expected result of candidate > running.
struct NewerCase {
    const char* candidate;
    const char* running;
    bool newer;
};

class VersionRule : public ::testing::TestWithParam<NewerCase> {};

TEST_P(VersionRule, DecidesNewer) {
    const auto& c = GetParam();
    auto candidate = Version::parse_lenient(c.candidate);
    auto running = Version::parse(c.running);
    // ASSERT stops the test before a failed parse is dereferenced, and the message shows the
    // parser's error text.
    ASSERT_TRUE(candidate) << candidate.error().text;
    ASSERT_TRUE(running) << running.error().text;
    EXPECT_EQ(*candidate > *running, c.newer) << c.candidate << " vs " << c.running;
}

// Unlike release-only rules, build metadata raises a version here: "1.6.1+2" beats "1.6.1", while
// any pre-release stays below its release.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, VersionRule,
    ::testing::Values(NewerCase{"1.7.0", "1.6.1", true}, NewerCase{"v1.7.0", "1.6.1", true},
                      NewerCase{"vv1.7.0", "1.6.1", true}, NewerCase{"1.6.1", "1.6.1", false},
                      NewerCase{"1.6.1-rc.1", "1.6.1", false}, NewerCase{"1.6.1+2", "1.6.1", true},
                      NewerCase{"1.7.0-beta.2", "1.7.0", false}, NewerCase{"1.6.1+build.2", "1.6.1", true},
                      NewerCase{"1.6.1+build.2", "1.6.1+build.1", true}, NewerCase{"1.6.0", "1.6.1", false},
                      NewerCase{"1.10.0", "1.9.0", true}, NewerCase{"2.0.0", "1.99.99", true},
                      // Pre-release identifiers: numbers as numbers, below words; longer list wins a tie.
                      NewerCase{"1.0.0-alpha.10", "1.0.0-alpha.9", true},
                      NewerCase{"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
                      NewerCase{"1.0.0-alpha.1", "1.0.0-alpha", true},
                      NewerCase{"1.0.0-beta", "1.0.0-alpha", true},
                      NewerCase{"1.0.0-rc.1", "1.0.0-rc.1+build", false},
                      // Build metadata: numbers by value, then fewer leading zeros first.
                      NewerCase{"1.0.0+10", "1.0.0+9", true}, NewerCase{"1.0.0+a", "1.0.0+9", true},
                      NewerCase{"1.0.0+01", "1.0.0+1", true}, NewerCase{"1.0.0+1", "1.0.0+01", false},
                      NewerCase{"1.0.0+1.0", "1.0.0+1", true}),
    // "v1.7.0-rc.1+b" against "1.6.1" gives v1_7_0_rc_1_b_vs_1_6_1.
    [](const auto& info) {
        std::string name = std::string(info.param.candidate) + "_vs_" + info.param.running;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(VersionParse, RejectsTextThatIsNotSemver) {
    // The cases cover missing or extra parts, leading zeros, empty or malformed identifiers, stray
    // spaces, and a major number too large to fit.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01",
                            "x.y.z", "1.2.3 ", " 1.2.3", "1.2.3-a_b", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(Version::parse(bad)) << '"' << bad << '"';
    }
}

TEST(VersionParse, CanonicalTextDropsLeadingV) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"v1.7.0", "1.7.0"}, {"vvv1.7.0-rc.1+b.7", "1.7.0-rc.1+b.7"}, {"1.6.1+build.007", "1.6.1+build.007"}};
    for (const auto& c : cases) {
        auto v = Version::parse_lenient(c.in);
        ASSERT_TRUE(v) << c.in;
        EXPECT_EQ(v->to_string(), c.out);
    }
}

TEST(VersionParse, EqualityIncludesBuildMetadata) {
    EXPECT_EQ(*Version::parse("1.7.0+a"), *Version::parse("1.7.0+a"));
    EXPECT_NE(*Version::parse("1.7.0+a"), *Version::parse("1.7.0"));
    // "+01" and "+1" are unequal, which matches the catalogue ranking "+01" above "+1".
    EXPECT_NE(*Version::parse("1.7.0+01"), *Version::parse("1.7.0+1"));
}

}  // namespace
}  // namespace update
