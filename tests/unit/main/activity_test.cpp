/*
 * Checks that parse_activity reads a raw HTTP answer into the activities that would stop, and that
 * quit_reasons turns those activities into reason lines. The parameterized suite feeds whole
 * answer texts, from status line to body, and compares the kinds read, in order. The second test
 * builds each Activity by hand and compares the lines.
 */
#include "main/quit_guard/activity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A 200 answer with an unused extra header before the blank line, so the parser must skip headers
// it does not need.
std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Other: 1\r\n\r\n" + body;
}

struct ParseCase {
    const char* name;
    std::string answer;
    bool readable;
    std::vector<std::string> kinds;
};

class ParseActivity : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseActivity, ReadsOnlyA200AnswerWithAnActivityBody) {
    const auto& c = GetParam();
    auto activity = quit_guard::parse_activity(c.answer);
    ASSERT_EQ(activity.has_value(), c.readable) << c.name;
    if (!activity) return;
    std::vector<std::string> kinds;
    // Kinds are collected in the order parsed, so the comparison checks order too.
    for (const auto& s : activity->stopping) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, c.kinds) << c.name;
}

// Readable: a status code of exactly 200 under any protocol word, a CRLF blank line, whitespace
// around the body, null or string sessions, unknown keys, and an outer array of one element
// holding [kind, session] pairs. Rejected: other codes including 2000, no blank line or a bare-LF
// one, duplicate keys, a missing or non-string kind, a numeric session, and a body that is not
// exactly one JSON value. Each case's name becomes its test name, so names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Answers, ParseActivity,
    ::testing::Values(
        ParseCase{"http11_headers_empty", ok(R"({"stopping": []})"), true, {}},
        ParseCase{"http10_no_headers",
                  "HTTP/1.0 200\r\n\r\n{\"stopping\":[{\"kind\":\"exporting\"}]}",
                  true,
                  {"exporting"}},
        ParseCase{"status_line_only_head", "anything 200\r\n\r\n {\"stopping\":[]} \n", true, {}},
        ParseCase{"session_string_and_null",
                  ok(R"({"stopping":[{"kind":"copying","session":"s1"},{"session":null,"kind":"setup"}]})"),
                  true,
                  {"copying", "setup"}},
        ParseCase{"unknown_keys_skipped",
                  ok(R"({"extra":[1,{}],"stopping":[{"kind":"importing","x":true}]})"),
                  true,
                  {"importing"}},
        ParseCase{
            "array_forms", ok(R"([[["exporting",null],["copying","s"]]])"), true, {"exporting", "copying"}},
        ParseCase{"status_503", "HTTP/1.1 503 Busy\r\n\r\n{\"stopping\":[]}", false, {}},
        ParseCase{"status_2000", "HTTP/1.1 2000 OK\r\n\r\n{\"stopping\":[]}", false, {}},
        ParseCase{"no_blank_line", "HTTP/1.1 200 OK\r\n{\"stopping\":[]}", false, {}},
        ParseCase{"bare_lf_blank_line", "HTTP/1.1 200 OK\n\n{\"stopping\":[]}", false, {}},
        ParseCase{"empty", "", false, {}}, ParseCase{"missing_stopping", ok(R"({})"), false, {}},
        ParseCase{"duplicate_stopping", ok(R"({"stopping":[],"stopping":[]})"), false, {}},
        ParseCase{"duplicate_kind", ok(R"({"stopping":[{"kind":"setup","kind":"setup"}]})"), false, {}},
        ParseCase{"duplicate_session",
                  ok(R"({"stopping":[{"kind":"setup","session":null,"session":null}]})"),
                  false,
                  {}},
        ParseCase{"missing_kind", ok(R"({"stopping":[{"session":"s"}]})"), false, {}},
        ParseCase{"kind_not_string", ok(R"({"stopping":[{"kind":1}]})"), false, {}},
        ParseCase{"session_wrong_type", ok(R"({"stopping":[{"kind":"setup","session":5}]})"), false, {}},
        ParseCase{"stopping_not_array", ok(R"({"stopping":{}})"), false, {}},
        ParseCase{"outer_array_two_elements", ok(R"([[],[]])"), false, {}},
        ParseCase{"inner_array_one_element", ok(R"([[["setup"]]])"), false, {}},
        ParseCase{"inner_array_three_elements", ok(R"([[["setup",null,1]]])"), false, {}},
        ParseCase{"two_json_values", ok(R"({"stopping":[]} {})"), false, {}},
        ParseCase{"not_json", ok("stopping"), false, {}}, ParseCase{"body_empty", ok(""), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines follow the table's fixed order (copying, import, export, setup) whatever order the kinds
// arrive in, and a repeated kind gives one line. Kinds match only in exact lowercase without
// spaces, so unknown or altered kinds give nothing.
TEST(QuitReasons, FollowTheTableOrderWithEachLineOnce) {
    struct Case {
        std::vector<std::string> kinds;
        std::vector<std::string> lines;
    } cases[] = {
        {{"exporting", "copying"},
         {"Copying from the camera will be cancelled.", "The export will be cancelled."}},
        {{"importing", "importing"}, {"The import will be cancelled."}},
        {{"setup", "importing", "unknown", "copying", "exporting"},
         {"Copying from the camera will be cancelled.", "The import will be cancelled.",
          "The export will be cancelled.", "Setting up talvenix will stop."}},
        {{"Copying", "EXPORTING", " setup", "copying "}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        quit_guard::Activity a;
        // Only kinds vary between cases; every entry gets no session.
        for (const auto& k : c.kinds) a.stopping.push_back(quit_guard::Stopping{k, std::nullopt});
        EXPECT_EQ(quit_guard::quit_reasons(a), c.lines);
    }
}

}  // namespace
