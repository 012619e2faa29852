/*
 * Checks how a JSON release catalogue becomes an offered update for a build running 1.6.1. Each
 * case goes the whole way: text is parsed, read with `Catalog::read`, then passed to `offer_from`.
 * One parameterised suite lists catalogues that give an update or none, and another lists
 * catalogues that fail with an exact error text and whether the error kind is platform-not-found.
 * A last test calls `check_rfc3339` directly. Platform keys are built from `arch_word()`, so the
 * expected keys follow the machine's architecture.
 */
#include "update/catalog.h"

#include <gtest/gtest.h>

#include "update/updater.h"

namespace update {
namespace {

// These are the keys the catalogue is searched under for this machine. When both are present the
// `-app` form wins, as the "app key preferred" case shows, and the failure text lists it first.
const std::string arch(arch_word());
const std::string app_key = "linux-" + arch + "-app";
const std::string plain_key = "linux-" + arch;

// Every case is judged against this running version, so "same", "older" and pre-release cases are
// relative to 1.6.1.
Settings running_161() {
    Settings s;
    s.current_version = "1.6.1";
    return s;
}

// A parse failure becomes a "not JSON: " error here, a read error leaves through TRY, and an error
// from `offer_from` is returned as it is. On success an empty optional means nothing newer is
// offered.
CheckResult<std::optional<UpdateInfo>> offer(const std::string& text) {
    auto json = base::json::parse(text);
    if (!json) return base::fail("not JSON: " + json.error().text);
    Catalog catalog = TRY(Catalog::read(*json));
    return offer_from(std::move(catalog), running_161());
}

// Builds one member of a `platforms` object. The signature embeds the key, so entries can be told
// apart.
std::string entry(const std::string& key, const std::string& url) {
    return "\"" + key + "\":{\"url\":\"" + url + "\",\"signature\":\"sig-" + key + "\"}";
}

// A catalogue that is read and offers an update: which version and URL result.
struct OfferCase {
    const char* what;
    std::string json;
    std::string version;  // empty: no update offered
    std::string url;
};

// Parameterised over OfferCase. Every case must read and check without error.
class CatalogueOffers : public ::testing::TestWithParam<OfferCase> {};

// An empty expected version means the optional must be empty. Otherwise version, running version
// and download URL are compared.
TEST_P(CatalogueOffers, GivesTheUpdateRecord) {
    const auto& c = GetParam();
    auto result = offer(c.json);
    ASSERT_TRUE(result) << result.error().text;
    if (c.version.empty()) {
        EXPECT_FALSE(*result);
        return;
    }
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->version, c.version);
    // The running version is carried from the settings into the offered record.
    EXPECT_EQ((*result)->current_version, "1.6.1");
    EXPECT_EQ((*result)->download_url, c.url);
}

// Rules shown by the cases: a `platforms` entry beats the top-level url, one or two leading `v`
// are dropped, a pre-release of 1.6.1 is not newer, build metadata counts as newer, and unknown
// members are ignored. `name` may stand in for `version`, and null optional members are accepted.
// Duplicates are last-wins at every level, even when an earlier value has the wrong type.
INSTANTIATE_TEST_SUITE_P(
    EdgeList, CatalogueOffers,
    ::testing::Values(
        OfferCase{"plain key only",
                  "{\"version\":\"1.7.0\",\"platforms\":{" + entry(plain_key, "https://r/a.tgz") + "}}",
                  "1.7.0", "https://r/a.tgz"},
        OfferCase{"app key preferred",
                  "{\"version\":\"1.7.0\",\"platforms\":{" + entry(plain_key, "https://r/a.tgz") + "," +
                      entry(app_key, "https://r/app.tgz") + "}}",
                  "1.7.0", "https://r/app.tgz"},
        OfferCase{"top-level url and signature",
                  R"({"version":"1.7.0","url":"https://r/all.tgz","signature":"s"})", "1.7.0",
                  "https://r/all.tgz"},
        OfferCase{"platforms beat top level",
                  "{\"version\":\"1.7.0\",\"url\":\"https://r/top.tgz\",\"signature\":\"s\",\"platforms\":{" +
                      entry(plain_key, "https://r/p.tgz") + "}}",
                  "1.7.0", "https://r/p.tgz"},
        OfferCase{"one leading v", R"({"version":"v1.7.0","url":"https://r/a","signature":"s"})", "1.7.0",
                  "https://r/a"},
        OfferCase{"two leading v", R"({"version":"vv1.7.0","url":"https://r/a","signature":"s"})", "1.7.0",
                  "https://r/a"},
        OfferCase{"same version", R"({"version":"1.6.1","url":"https://r/a","signature":"s"})", "", ""},
        OfferCase{"pre-release of the running version",
                  R"({"version":"1.6.1-rc.1","url":"https://r/a","signature":"s"})", "", ""},
        OfferCase{"build metadata is newer", R"({"version":"1.6.1+2","url":"https://r/a","signature":"s"})",
                  "1.6.1+2", "https://r/a"},
        OfferCase{"older version", R"({"version":"1.5.0","url":"https://r/a","signature":"s"})", "", ""},
        OfferCase{"unknown member",
                  R"({"version":"1.7.0","channel":"beta","url":"https://r/a","signature":"s"})", "1.7.0",
                  "https://r/a"},
        OfferCase{"version under name", R"({"name":"1.7.0","url":"https://r/a","signature":"s"})", "1.7.0",
                  "https://r/a"},
        OfferCase{
            "null optional members",
            R"({"version":"1.7.0","notes":null,"pub_date":null,"platforms":null,"url":"https://r/a","signature":"s"})",
            "1.7.0", "https://r/a"},
        OfferCase{"last duplicate version wins",
                  R"({"version":"1.5.0","version":"1.7.0","url":"https://r/a","signature":"s"})", "1.7.0",
                  "https://r/a"},
        // Every object reads last-wins: the catalogue, `platforms` and an entry.
        OfferCase{"last duplicate platform key wins",
                  "{\"version\":\"1.7.0\",\"platforms\":{" + entry(plain_key, "https://r/first") + "," +
                      entry(plain_key, "https://r/last") + "}}",
                  "1.7.0", "https://r/last"},
        OfferCase{"an earlier value of a platform key does not count, even when broken",
                  "{\"version\":\"1.7.0\",\"platforms\":{\"" + plain_key + "\":7," +
                      entry(plain_key, "https://r/last") + "}}",
                  "1.7.0", "https://r/last"},
        OfferCase{"last duplicate platforms member wins",
                  "{\"version\":\"1.7.0\",\"platforms\":{\"x\":1},\"platforms\":{" +
                      entry(plain_key, "https://r/last") + "}}",
                  "1.7.0", "https://r/last"},
        OfferCase{"last duplicate url of an entry wins",
                  "{\"version\":\"1.7.0\",\"platforms\":{\"" + plain_key +
                      "\":{\"url\":7,\"url\":\"https://r/last\",\"signature\":\"s\"}}}",
                  "1.7.0", "https://r/last"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes `_`. For example, "plain key only" becomes "plain_key_only".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Repeated `notes` keep the last value. A valid pub_date and the top-level signature are passed
// through unchanged.
TEST(CatalogueRead, RepeatedNotesKeepTheLastAndDatesAreCarried) {
    auto result = offer(
        R"({"version":"1.7.0","notes":"first","notes":"second","pub_date":"2026-03-01T12:00:00Z","url":"https://r/a","signature":"s"})");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->notes, "second");
    EXPECT_EQ((*result)->pub_date, "2026-03-01T12:00:00Z");
    EXPECT_EQ((*result)->signature, "s");
}

// A catalogue that does not fit, with the text the check reports.
struct FailCase {
    const char* what;
    std::string json;
    std::string text;
    // Only the case where no fallback key matches expects the PlatformNotFound kind. Every other
    // failure must report some other kind.
    bool platform_not_found = false;
};

class CatalogueFails : public ::testing::TestWithParam<FailCase> {};

// The call must fail, and both the exact text and the kind are compared.
TEST_P(CatalogueFails, WithItsText) {
    const auto& c = GetParam();
    auto result = offer(c.json);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text, c.text);
    EXPECT_EQ(result.error().kind == CheckError::Kind::PlatformNotFound, c.platform_not_found);
}

// The first case fails even though its version equals the running one, so a missing platform entry
// is reported before versions are compared. When url and signature are both missing, url is named.
// `name` together with `version` is an error, while two `version` members are last-wins. A
// relative URL fails in URL parsing, but a well-formed http URL fails the https rule. A top-level
// array is rejected as not being the catalogue object.
INSTANTIATE_TEST_SUITE_P(
    EdgeList, CatalogueFails,
    ::testing::Values(
        FailCase{
            "other platforms only, same version",
            R"({"version":"1.6.1","platforms":{"windows-x86_64":{"url":"https://r/w","signature":"s"},"darwin-aarch64":{"url":"https://r/d","signature":"s"}}})",
            "None of the fallback platforms `[\"" + app_key + "\", \"" + plain_key +
                "\"]` were found in the response `platforms` object",
            true},
        FailCase{"url missing", R"({"version":"1.7.0","signature":"s"})",
                 "the `url` field was not set on the updater response"},
        FailCase{"signature missing", R"({"version":"1.7.0","url":"https://r/a"})",
                 "the `signature` field was not set on the updater response"},
        FailCase{"both missing", R"({"version":"1.7.0"})",
                 "the `url` field was not set on the updater response"},
        FailCase{"version missing", R"({"url":"https://r/a","signature":"s"})", "missing field `version`"},
        FailCase{"name and version",
                 R"({"name":"1.7.0","version":"1.7.0","url":"https://r/a","signature":"s"})",
                 "duplicate field `version` (also given as `name`)"},
        FailCase{"version wrong type", R"({"version":170,"url":"https://r/a","signature":"s"})",
                 "invalid type for `version`: number, expected a string"},
        FailCase{"notes wrong type", R"({"version":"1.7.0","notes":[],"url":"https://r/a","signature":"s"})",
                 "invalid type for `notes`: sequence, expected a string"},
        FailCase{"version not semver", R"({"version":"1.7","url":"https://r/a","signature":"s"})",
                 "unexpected end of input while parsing patch version number"},
        FailCase{"bad pub_date",
                 R"({"version":"1.7.0","pub_date":"2026-03-01","url":"https://r/a","signature":"s"})",
                 "invalid value for `pub_date`: premature end of input"},
        FailCase{
            "pub_date without offset",
            R"({"version":"1.7.0","pub_date":"2026-03-01T12:00:00.5","url":"https://r/a","signature":"s"})",
            "invalid value for `pub_date`: premature end of input"},
        FailCase{
            "pub_date out of range",
            R"({"version":"1.7.0","pub_date":"2026-02-29T12:00:00Z","url":"https://r/a","signature":"s"})",
            "invalid value for `pub_date`: input is out of range"},
        FailCase{"platform entry without signature",
                 "{\"version\":\"1.7.0\",\"platforms\":{\"" + plain_key + "\":{\"url\":\"https://r/a\"}}}",
                 "in `platforms." + plain_key + "`: missing field `signature`"},
        FailCase{"url not absolute", R"({"version":"1.7.0","url":"releases/a.tgz","signature":"s"})",
                 "invalid value for `url`: Bad scheme"},
        FailCase{"url not https", R"({"version":"1.7.0","url":"http://r/a.tgz","signature":"s"})",
                 "the update URL is not https: http://r/a.tgz"},
        FailCase{"not an object", R"(["1.7.0"])",
                 "invalid type: sequence, expected the release catalogue object"}),
    [](const auto& info) {
        // Same name rule as the offer suite.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Accepted forms include lowercase `t` and `z`, a space as separator, fractions, numeric offsets,
// and second 60 on a leap day. Rejected are month 13, hour 24, trailing text, a one-digit offset
// hour, another separator letter, and a dot with no digits.
TEST(Rfc3339, AcceptsOffsetsFractionsAndLeapDays) {
    for (const char* ok : {"2026-03-01T12:00:00Z", "2024-02-29T23:59:60+01:00",
                           "2026-03-01t12:00:00.123456-05:30", "2026-03-01 12:00:00z"})
        EXPECT_TRUE(check_rfc3339(ok)) << ok;
    for (const char* bad : {"2026-13-01T12:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T12:00:00Zx",
                            "2026-03-01T12:00:00+1:00", "2026-03-01X12:00:00Z", "2026-03-01T12:00:00.Z"})
        EXPECT_FALSE(check_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace update
