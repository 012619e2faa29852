/*
 * Tests how update settings are built. substitute_url fills the placeholders of an endpoint
 * template, in both their plain and percent-encoded forms, and percent_encode_version escapes the
 * version it inserts. platform_keys lists the lookup keys for this machine. Config::from_json
 * reads and type-checks the updater JSON, and Settings::from combines a Config with the running
 * version, which must be semantic, and fills in default timeouts.
 */
#include "update/settings.h"

#include <gtest/gtest.h>

#include "update/catalog.h"

namespace update {
namespace {

TEST(UrlTemplate, ReplacesEncodedFormsThenPlainOnes) {
    // The architecture word depends on the build machine, so expectations are built from it.
    const std::string arch(arch_word());
    struct {
        std::string endpoint;
        std::string version;
        std::string expected;
    } cases[] = {
        {"https://r.example/releases/latest.json", "1.6.1", "https://r.example/releases/latest.json"},
        {"https://r.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}", "1.6.1",
         "https://r.example/linux/" + arch + "/1.6.1?b=app"},
        {"https://r.example/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/"
         "%7B%7Bbundle_type%7D%7D",
         "1.6.1", "https://r.example/linux-" + arch + "/1.6.1/app"},
        {"https://r.example/{{current_version}}/{{current_version}}", "1.6.1+build.7",
         "https://r.example/1.6.1%2Bbuild.7/1.6.1%2Bbuild.7"},
    };
    for (const auto& c : cases) EXPECT_EQ(substitute_url(c.endpoint, c.version), c.expected) << c.endpoint;
}

TEST(UrlTemplate, PercentEncodesControlPlusAndHighBytes) {
    // Letters, '-', '.' and '~' pass through. Control bytes, '+', 0x7F and each byte of a
    // multi-byte UTF-8 sequence become uppercase %XX.
    EXPECT_EQ(percent_encode_version(std::string("a\x01+\x7f\xc3\xa9-b.~", 10)), "a%01%2B%7F%C3%A9-b.~");
}

TEST(PlatformKeys, LinuxArchWithBundleTypeFirst) {
    const std::string arch(arch_word());
    // The key that also names the bundle type comes before the plain platform key.
    EXPECT_EQ(platform_keys(), (std::vector<std::string>{"linux-" + arch + "-app", "linux-" + arch}));
}

TEST(SettingsFromJson, ReadsTheUpdaterSectionAndACheckAddsTheVersionAndLimits) {
    auto json = base::json::parse(
        R"({"endpoints":["https://r.example/releases/latest.json"],"pubkey":"abc","requireSignedVersion":true})");
    ASSERT_TRUE(json);
    auto config = Config::from_json(*json);
    ASSERT_TRUE(config) << config.error().text;
    auto s = Settings::from(*config, "1.6.1");
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(s->endpoints, std::vector<std::string>{"https://r.example/releases/latest.json"});
    EXPECT_EQ(s->pubkey, "abc");
    EXPECT_TRUE(s->require_signed_version);
    EXPECT_EQ(s->current_version, "1.6.1");
    EXPECT_FALSE(s->ca_file);
    // Defaults, since the JSON sets no timeouts: counts of 30,000 for request, 15,000 for connect
    // and 60,000 for read.
    EXPECT_EQ(s->timeouts.request.count(), 30'000);
    EXPECT_EQ(s->timeouts.connect.count(), 15'000);
    EXPECT_EQ(s->timeouts.read.count(), 60'000);
}

TEST(SettingsFromJson, RefusesWrongTypes) {
    // Each text is valid JSON, so only the type check can refuse it. The last is an array where an
    // object is expected.
    for (const char* text : {R"({"endpoints":"https://x"})", R"({"endpoints":[1]})", R"({"pubkey":1})",
                             R"({"requireSignedVersion":"yes"})", R"({"caFile":false})", R"([])"}) {
        auto json = base::json::parse(text);
        ASSERT_TRUE(json) << text;
        EXPECT_FALSE(Config::from_json(*json)) << text;
    }
}

TEST(Settings, ACheckNeedsARunningVersionThatIsASemanticVersion) {
    // Even an empty Config is refused when the running version does not parse.
    auto s = Settings::from(Config{}, "not a version");
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().text.starts_with("the running version is not a semantic version: "))
        << s.error().text;
}

}  // namespace
}  // namespace update
