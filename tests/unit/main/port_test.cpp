/*
 * Tests the supervision helpers around the child process: parse_port reading a port line, app_url
 * building the local page URL, with_query replacing a URL's query, and status_text and exited_with
 * describing wait statuses. ParsePort is a parameterised suite whose case names become the test
 * names, so a failure names the input that broke.
 */
#include "main/supervision/port.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <optional>
#include <string>

#include "main/supervision/exit_status.h"

namespace {

struct PortCase {
    const char* name;
    const char* line;
    std::optional<std::uint16_t> port;
};

class ParsePort : public ::testing::TestWithParam<PortCase> {};

// A port is accepted with surrounding white space, at most one plus sign and any leading zeros,
// and only in 1 to 65535; anything else gives nothing.
TEST_P(ParsePort, ReadsTheFirstLineAsAPortOrNothing) {
    EXPECT_EQ(supervision::parse_port(GetParam().line), GetParam().port)
        << "line: \"" << GetParam().line << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParsePort,
    ::testing::Values(PortCase{"leading_space_trailing_cr", " 8123\r", 8123}, PortCase{"plain", "8123", 8123},
                      PortCase{"plus_sign", "+8123", 8123}, PortCase{"leading_zeros", "0080", 80},
                      PortCase{"lowest", "1", 1}, PortCase{"highest", "65535", 65535},
                      PortCase{"highest_many_zeros", "0000000000065535", 65535},
                      // Unicode white space around the number counts as space.
                      PortCase{"unicode_spaces",
                               "\xC2\xA0"
                               "8123\xE3\x80\x80",
                               8123},
                      PortCase{"ascii_spaces", "\t\n8123\x0B\x0C", 8123}, PortCase{"zero", "0", std::nullopt},
                      PortCase{"above_highest", "65536", std::nullopt},
                      PortCase{"twenty_digits", "99999999999999999999", std::nullopt},
                      PortCase{"negative", "-1", std::nullopt}, PortCase{"sign_only", "+", std::nullopt},
                      PortCase{"empty", "", std::nullopt}, PortCase{"spaces_only", "   ", std::nullopt},
                      PortCase{"trailing_text", "8123 a", std::nullopt},
                      PortCase{"two_signs", "++8123", std::nullopt},
                      PortCase{"space_inside", "8 123", std::nullopt}, PortCase{"hex", "0x1F", std::nullopt},
                      // Digits of other scripts are not ASCII digits.
                      PortCase{"arabic_indic_digits", "\xD9\xA1\xD9\xA2", std::nullopt},
                      PortCase{"text_with_port", "listening on 8123", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// 1,234,500,000 ns is 1234.5 ms and gives 1234, so milliseconds are truncated; 999,999 ns gives 0;
// 30 hours give 108,000,000 ms.
TEST(AppUrl, CarriesThePortAndWholeMillisecondsSinceTheFirstPageLoad) {
    using namespace std::chrono;
    struct Case {
        std::uint16_t port;
        nanoseconds elapsed;
        const char* url;
    } cases[] = {
        {8123, nanoseconds{1'234'500'000}, "http://127.0.0.1:8123/?since_launch=1234"},
        {8123, nanoseconds{999'999}, "http://127.0.0.1:8123/?since_launch=0"},
        {1, nanoseconds{0}, "http://127.0.0.1:1/?since_launch=0"},
        {65535, hours{30}, "http://127.0.0.1:65535/?since_launch=108000000"},
        // A URL never spells out the scheme's default port.
        {80, milliseconds{5}, "http://127.0.0.1/?since_launch=5"},
    };
    for (const auto& c : cases) EXPECT_EQ(supervision::app_url(c.port, c.elapsed), c.url);
}

// The old query is dropped up to the first '#', and the fragment is kept as is, even when it holds
// a '?'.
TEST(WithQuery, ReplacesTheWholeQueryAndKeepsTheFragment) {
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"talvenix://localhost/", "talvenix://localhost/?stopped=start"},
        {"talvenix://localhost/index.html?stopped=newer&update=ready",
         "talvenix://localhost/index.html?stopped=start"},
        {"talvenix://localhost/#top", "talvenix://localhost/?stopped=start#top"},
        {"talvenix://localhost/?a=1#x?y", "talvenix://localhost/?stopped=start#x?y"},
    };
    for (const auto& c : cases) EXPECT_EQ(supervision::with_query(c.url, "stopped=start"), c.expected);
}

// In these wait statuses the exit code sits in bits 8 to 15, so 0x0300 is exit code 3; a signal
// number sits in the low seven bits, and 0x80 marks a core dump.
TEST(StatusText, NamesExitCodesAndSignalsAsTheLogsShowThem) {
    struct Case {
        int wait_status;
        const char* text;
    } cases[] = {
        {0x0000, "exit status: 0"},
        {0x0300, "exit status: 3"},
        {0xFF00, "exit status: 255"},
        {SIGKILL, "signal: 9 (SIGKILL)"},
        {SIGTERM, "signal: 15 (SIGTERM)"},
        {SIGSEGV | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
        // A real-time signal has no name.
        {SIGRTMIN + 1, nullptr},
    };
    for (const auto& c : cases) {
        if (c.text) {
            EXPECT_EQ(supervision::status_text(c.wait_status), c.text);
        } else {
            // SIGRTMIN is not a fixed number, so this text is built at run time rather than
            // written in the table.
            EXPECT_EQ(supervision::status_text(c.wait_status), "signal: " + std::to_string(SIGRTMIN + 1));
        }
    }
}

TEST(StatusText, MatchesWhatTheSystemReportsForARealChild) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child at once, without running the test framework's exit handlers in the
    // forked copy.
    if (pid == 0) _exit(3);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(supervision::status_text(status), "exit status: 3");
    EXPECT_TRUE(supervision::exited_with(status, 3));
    EXPECT_FALSE(supervision::exited_with(status, 0));
    // SIGKILL as a wait status means killed by signal 9, which exited_with must not read as exit
    // code 9.
    EXPECT_FALSE(supervision::exited_with(SIGKILL, 9)) << "a signal is never an exit code";
}

}  // namespace
