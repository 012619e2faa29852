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

const UrlCase url_cases[] = {
    {"app", "http://127.0.0.1:8123/?since_launch=5", "http://127.0.0.1:8123"},
    {"default_port_left_out", "https://example.com:443/x", "https://example.com"},
    {"empty_port_is_the_default", "http://a:/", "http://a"},
    {"upper_case", "HTTPS://Example.COM:8443", "https://example.com:8443"},
    {"credentials_dropped", "http://user:pw@host:81/", "http://host:81"},
    {"ipv6", "http://[::1]:8080/", "http://[::1]:8080"},
    {"ipv6_default_port", "http://[::1]/", "http://[::1]"},
    {"local", "talvenix://localhost/index.html", "talvenix://localhost"},
    // A host without brackets holds no colon: the first one starts the port.
    {"second_colon_with_empty_port", "https://a:1:/", nullptr},
    {"letters_then_empty_port", "http://a:b:/", nullptr},
    {"two_ports", "http://a:1:2/", nullptr},
    {"letters_in_port", "http://a:b/", nullptr},
    {"ipv6_without_brackets", "http://::1/", nullptr},
    {"text_after_brackets", "http://[::1]x/", nullptr},
    {"unclosed_bracket", "http://[::1/", nullptr},
    {"port_too_large", "http://a:65536/", nullptr},
    {"no_scheme", "//a/", nullptr},
    // What the URL Standard (and so WebKit) reads, case by case.
    // A backslash ends the authority of an http-like URL.
    {"backslash_before_credentials", "http://evil.example\\@127.0.0.1:8123/", "http://evil.example"},
    {"backslashes_as_slashes", "http:\\\\a.example\\x", "http://a.example"},
    {"no_slashes", "http:a.example:81", "http://a.example:81"},
    {"three_slashes", "https:///a.example/", "https://a.example"},
    {"backslash_in_opaque_host", "talvenix://local\\host/", nullptr},
    // Tabs and newlines go wherever they are; controls and spaces at the ends.
    {"tab_in_host", "http://127.0.\t0.1:81\t23/", "http://127.0.0.1:8123"},
    {"newlines_in_scheme_and_host", "ht\ntp://exa\r\nmple.com/", "http://example.com"},
    {"controls_at_the_ends", " \x01http://a.example/\x1f ", "http://a.example"},
    // Forbidden code points and missing hosts.
    {"space_in_host", "http://exa mple.com/", nullptr},
    {"less_than_in_host", "http://a<b/", nullptr},
    {"caret_in_host", "http://a^b/", nullptr},
    {"bar_in_host", "http://a|b/", nullptr},
    {"control_in_host", "http://a\001b/", nullptr},
    {"percent_in_domain", "http://a%zz/", nullptr},
    {"percent_decoded_to_percent", "http://a%2541/", nullptr},
    {"port_without_host", "http://:8123/", nullptr},
    {"credentials_without_host", "http://user@/", nullptr},
    {"credentials_then_port", "http://user@:80/", nullptr},
    {"nothing_after_scheme", "http:", nullptr},
    {"only_slashes", "http:///", nullptr},
    {"last_at_starts_the_host", "http://a@b@c:81/", "http://c:81"},
    // Ports: leading zeros are fine, the value is not.
    {"port_with_leading_zeros", "http://127.0.0.1:0008123/", "http://127.0.0.1:8123"},
    {"default_port_with_zeros", "http://a:000000080/", "http://a"},
    {"port_far_too_large", "http://a:99999999999999999999/", nullptr},
    // Domains are percent-decoded, in lower case.
    {"percent_encoded_address", "http://%31%32%37.0.0.1:8123/", "http://127.0.0.1:8123"},
    {"percent_encoded_dot", "http://EXAMPLE%2Ecom/", "http://example.com"},
    // A domain that ends in a number is an IPv4 address, in any form, or nothing.
    {"ipv4_hex_and_short", "http://0x7f.1:8123/", "http://127.0.0.1:8123"},
    {"ipv4_one_number", "http://2130706433/", "http://127.0.0.1"},
    {"ipv4_octal", "http://0177.0.0.01/", "http://127.0.0.1"},
    {"ipv4_two_parts", "http://127.1/", "http://127.0.0.1"},
    {"ipv4_final_dot", "http://127.0.0.1./", "http://127.0.0.1"},
    {"ipv4_bare_hex_prefix", "http://0x/", "http://0.0.0.0"},
    {"ipv4_five_parts", "http://1.2.3.4.5/", nullptr},
    {"ipv4_part_too_large", "http://256.0.0.1/", nullptr},
    {"ipv4_number_too_large", "http://4294967296/", nullptr},
    {"ipv4_bad_octal", "http://1.2.3.08/", nullptr},
    {"name_ending_in_a_number", "http://foo.09/", nullptr},
    {"name_ending_in_hex", "http://foo.0x1/", nullptr},
    {"name_ending_in_letters", "http://1.2.3.4a/", "http://1.2.3.4a"},
    // IPv6 addresses in their shortest form.
    {"ipv6_long_form", "http://[0:0::1]/", "http://[::1]"},
    {"ipv6_with_ipv4", "http://[::FFFF:127.0.0.1]:8080/", "http://[::ffff:7f00:1]:8080"},
    {"ipv6_first_longest_run", "http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]"},
    {"ipv6_single_zero_kept", "http://[::1:2:3:4:5:6:7]/", "http://[0:1:2:3:4:5:6:7]"},
    {"ipv6_two_compressions", "http://[::1::2]/", nullptr},
    {"ipv6_nine_pieces", "http://[1:2:3:4:5:6:7:8:9]/", nullptr},
    {"ipv6_zone", "http://[fe80::1%25eth0]/", nullptr},
    {"ipv6_short_ipv4", "http://[::1.2.3]/", nullptr},
    {"ipv6_ipv4_leading_zero", "http://[::01.2.3.4]/", nullptr},
    {"ipv6_five_hex_digits", "http://[12345::]/", nullptr},
    // Other schemes have opaque hosts: case kept, controls encoded.
    {"opaque_host_case", "talvenix://LocalHost/", "talvenix://LocalHost"},
    {"opaque_host_percent", "foo://a%zz/", "foo://a%zz"},
    {"opaque_host_control", "foo://a\001b/", "foo://a%01b"},
    {"opaque_host_space", "foo://a b/", nullptr},
    {"opaque_port_without_host", "foo://:1/", nullptr},
    // File URLs: an empty host, or a domain; no port.
    {"file_empty_host", "file:///home/x", "file://"},
    {"file_localhost", "file://localhost/x", "file://"},
    {"file_host", "file://Host/x", "file://host"},
    {"file_port", "file://a:1/", nullptr},
    // Read by the standard, refused here rather than read another way: a
    // drive letter as the host of a file URL (an empty host there), and
    // hosts that it maps through IDNA.
    {"file_drive_letter", "file://C:/x", nullptr},
    {"non_ascii_domain", "http://bücher.example/", nullptr},
    {"punycode_domain", "http://xn--bcher-kva.example/", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, UrlReading, ::testing::ValuesIn(url_cases),
                         [](const ::testing::TestParamInfo<UrlCase>& info) {
                             return std::string(info.param.name);
                         });

// Past the authority nothing is normalised, but an http-like URL's path
// has slashes where it was written with backslashes, as the engine reads it.
TEST(UrlReading, KeepsPathQueryAndFragmentAsWritten) {
    const struct {
        const char* url;
        const char* path;
        const char* query;     // nullptr: none
        const char* fragment;  // nullptr: none
    } cases[] = {
        {"http://evil.example\\@127.0.0.1:8123/", "/@127.0.0.1:8123/", nullptr, nullptr},
        {"https://a/x\\y/..\\z?q\\=1#f\\", "/x/y/../z", "q\\=1", "f\\"},
        {"talvenix://localhost/x\\y?", "/x\\y", "", nullptr},
        {"http://a/p\ta\nth?\tq#\rf", "/path", "q", "f"},
        {"http://a", "", nullptr, nullptr},
        {"mailto:someone@example.com?subject=x", "someone@example.com", "subject=x", nullptr},
    };
    const auto text = [](const std::optional<std::string>& part) { return part ? part->c_str() : nullptr; };
    for (const auto& c : cases) {
        const auto parts = parse_url(c.url);
        ASSERT_TRUE(parts.has_value()) << c.url;
        EXPECT_EQ(parts->path, c.path) << c.url;
        EXPECT_STREQ(text(parts->query), c.query) << c.url;
        EXPECT_STREQ(text(parts->fragment), c.fragment) << c.url;
    }
}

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
