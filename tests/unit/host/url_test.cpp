// The URL reader that every origin check and grant rests on.

#include "host/url.h"

#include <gtest/gtest.h>

namespace host {
namespace {

struct UrlCase {
    const char* name;
    const char* url;
    const char* origin;  // nullptr: refused
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class UrlReading : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlReading, GivesAnOriginThatReadsBackToItself) {
    const UrlCase& c = GetParam();
    const auto parts = parse_url(c.url);
    if (c.origin == nullptr) {
        EXPECT_FALSE(parts.has_value()) << c.url << " read as " << origin_of(*parts);
        return;
    }
    ASSERT_TRUE(parts.has_value()) << c.url;
    const std::string origin = origin_of(*parts);
    EXPECT_EQ(origin, c.origin);
    // Grants are decided on origins: the text must name the same one again.
    const auto again = parse_url(origin);
    ASSERT_TRUE(again.has_value()) << origin;
    EXPECT_EQ(std::tie(again->scheme, again->host, again->port),
              std::tie(parts->scheme, parts->host, parts->port))
        << origin;
    EXPECT_EQ(origin_of(*again), origin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlReading,
    ::testing::Values(UrlCase{"app", "http://127.0.0.1:8123/?since_launch=5", "http://127.0.0.1:8123"},
                      UrlCase{"default_port_left_out", "https://example.com:443/x", "https://example.com"},
                      UrlCase{"empty_port_is_the_default", "http://a:/", "http://a"},
                      UrlCase{"upper_case", "HTTPS://Example.COM:8443", "https://example.com:8443"},
                      UrlCase{"credentials_dropped", "http://user:pw@host:81/", "http://host:81"},
                      UrlCase{"ipv6", "http://[::1]:8080/", "http://[::1]:8080"},
                      UrlCase{"ipv6_default_port", "http://[::1]/", "http://[::1]"},
                      UrlCase{"local", "talvenix://localhost/index.html", "talvenix://localhost"},
                      // A host without brackets holds no colon: the first one starts the port.
                      UrlCase{"second_colon_with_empty_port", "https://a:1:/", nullptr},
                      UrlCase{"letters_then_empty_port", "http://a:b:/", nullptr},
                      UrlCase{"two_ports", "http://a:1:2/", nullptr},
                      UrlCase{"letters_in_port", "http://a:b/", nullptr},
                      UrlCase{"ipv6_without_brackets", "http://::1/", nullptr},
                      UrlCase{"text_after_brackets", "http://[::1]x/", nullptr},
                      UrlCase{"unclosed_bracket", "http://[::1/", nullptr},
                      UrlCase{"port_too_large", "http://a:65536/", nullptr},
                      UrlCase{"no_scheme", "//a/", nullptr}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

// The origin the app's grant is made for, straight from the URL text.
TEST(OriginOfText, SerialisesSchemeHostAndANonDefaultPort) {
    struct Case {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://127.0.0.1:8123/?since_launch=0", "http://127.0.0.1:8123"},
        {"http://127.0.0.1:1", "http://127.0.0.1:1"},
        {"http://127.0.0.1/?since_launch=0", "http://127.0.0.1"},
        {"http://127.0.0.1:80/", "http://127.0.0.1"},
        {"http://127.0.0.1:0080/", "http://127.0.0.1"},
        {"HTTP://LocalHost:443#x", "http://localhost:443"},
        {"https://example.com:443/a", "https://example.com"},
        {"http://user:pw@127.0.0.1:9000/", "http://127.0.0.1:9000"},
        {"mailto:a@b", ""},
        {"http://a:b/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_of(std::string_view(c.url)), c.origin) << c.url;
}

}  // namespace
}  // namespace host
