/*
 * Tests base::json::parse and parse_head. Object members keep their order and their duplicates,
 * and find takes the last of a repeated key. A number's kind follows how it is written. Escapes
 * and UTF-8 are strict, except that a lone UTF-16 surrogate escape reads as U+FFFD. Malformed
 * texts fail with a "parse error" message. Size is capped at max_document_bytes and nesting at 512
 * levels. Each parameterized suite names its cases by their name field, and its PrintTo overload
 * makes gtest show the case's text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/json.h"

namespace {

using base::json::Kind;
using base::json::Value;

// Records a failure and returns a default Value, so that the checks that follow fail instead of
// reading an error as a value.
Value parsed(std::string_view text) {
    auto v = base::json::parse(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().text);
    return v ? *v : Value{};
}

TEST(JsonRead, KeepsMemberOrderAndDuplicateKeys) {
    Value v = parsed(R"({"b": 1, "a": 2, "b": 3, "c": {"x": true, "x": false}})");
    ASSERT_EQ(v.kind, Kind::Object);
    // Four members, not three: the repeated "b" keeps both entries, in document order.
    ASSERT_EQ(v.members.size(), 4u);
    const char* keys[] = {"b", "a", "b", "c"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(v.members[i].first, keys[i]);
    EXPECT_EQ(v.members[0].second.int_value, 1);
    EXPECT_EQ(v.members[2].second.int_value, 3);

    // find takes the last of repeated keys, in nested objects too.
    ASSERT_NE(v.find("b"), nullptr);
    // Member 2 holds the second "b", so find gives 3, not 1.
    EXPECT_EQ(v.find("b")->int_value, 3);
    const Value* c = v.find("c");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->members.size(), 2u);
    // Of c's two "x" members, find gives the later one, false.
    EXPECT_FALSE(c->find("x")->boolean);
    EXPECT_EQ(v.find("missing"), nullptr);
    EXPECT_EQ(v.find("B"), nullptr);  // keys are case-sensitive
}

struct NumberCase {
    const char* name;
    const char* text;
    Kind kind;
    // Only the field for the case's kind is checked: i for Int, u for UInt, d for BigInt and
    // Float. The others stay zero.
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};

// Found by argument-dependent lookup, so gtest prints a case as its JSON text.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text; }

class JsonNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumbers, KindFollowsHowTheNumberIsWritten) {
    const NumberCase& c = GetParam();
    Value v = parsed(c.text);
    ASSERT_EQ(v.kind, c.kind) << c.text;
    switch (c.kind) {
        case Kind::Int:
            EXPECT_EQ(v.int_value, c.i);
            break;
        case Kind::UInt:
            EXPECT_EQ(v.uint_value, c.u);
            break;
        case Kind::BigInt:
            // The digits must come back exactly, which float_value cannot hold beyond 64 bits; the
            // case then falls through to the Float checks.
            EXPECT_EQ(base::json::compact(v), c.text);  // written back as it came
            [[fallthrough]];
        case Kind::Float:
            // Exact equality: the parser must round the text to the same double as the compiler
            // rounds the literal.
            EXPECT_EQ(v.float_value, c.d);
            EXPECT_EQ(v.text, c.text);  // the number as written
            break;
        default:
            FAIL();
    }
}

// The kind boundaries work like this. Int holds the i64 range. 2^63 becomes UInt, up to 2^64 - 1.
// 2^64 and -2^63 - 1 become BigInt. Any fraction or exponent makes a Float, even 5e0 or 2^64
// written with e0.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonNumbers,
    testing::Values(
        NumberCase{"small", "5", Kind::Int, 5}, NumberCase{"zero", "0", Kind::Int, 0},
        NumberCase{"minus_one", "-1", Kind::Int, -1},
        NumberCase{"i64_max", "9223372036854775807", Kind::Int, std::numeric_limits<std::int64_t>::max()},
        NumberCase{"i64_min", "-9223372036854775808", Kind::Int, std::numeric_limits<std::int64_t>::min()},
        NumberCase{"above_i64", "9223372036854775808", Kind::UInt, 0, 9223372036854775808ull},
        NumberCase{"u64_max", "18446744073709551615", Kind::UInt, 0,
                   std::numeric_limits<std::uint64_t>::max()},
        // Beyond 64 bits an integer is still an integer, one that fits nothing.
        NumberCase{"two_to_the_64", "18446744073709551616", Kind::BigInt, 0, 0, 18446744073709551616.0},
        NumberCase{"below_i64", "-9223372036854775809", Kind::BigInt, 0, 0, -9223372036854775809.0},
        NumberCase{"huge", "100000000000000000000000000000", Kind::BigInt, 0, 0, 1e29},
        NumberCase{"fraction", "5.0", Kind::Float, 0, 0, 5.0},
        NumberCase{"exponent", "5e0", Kind::Float, 0, 0, 5.0},
        NumberCase{"signed_exponent", "-0.25E+2", Kind::Float, 0, 0, -25.0},
        NumberCase{"big_with_exponent", "18446744073709551616e0", Kind::Float, 0, 0, 18446744073709551616.0}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST(JsonRead, NestedValues) {
    Value v = parsed(R"( [1, [2, [3, []]], {"k": [null, "s", false]}, {}] )");
    ASSERT_EQ(v.kind, Kind::Array);
    ASSERT_EQ(v.items.size(), 4u);
    // items[1] is [2, [3, []]], and its items[1] is [3, []].
    const Value& inner = v.items[1].items[1];
    ASSERT_EQ(inner.kind, Kind::Array);
    EXPECT_EQ(inner.items[0].int_value, 3);
    EXPECT_TRUE(inner.items[1].is_array());
    EXPECT_TRUE(inner.items[1].items.empty());
    const Value* k = v.items[2].find("k");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->items.size(), 3u);
    EXPECT_TRUE(k->items[0].is_null());
    EXPECT_EQ(k->items[1].text, "s");
    EXPECT_EQ(k->items[2].kind, Kind::Bool);
    EXPECT_TRUE(v.items[3].is_object());
    EXPECT_TRUE(v.items[3].members.empty());
}

TEST(JsonRead, DecodesStringEscapes) {
    Value v = parsed(R"(["a\"b\\c\/\n\t\u00e9\ud83d\ude00", "\u0000"])");
    EXPECT_EQ(v.items[0].text, "a\"b\\c/\n\t\xC3\xA9\xF0\x9F\x98\x80");
    // std::string(1, '\0') because the literal "\0" as a std::string would be empty.
    EXPECT_EQ(v.items[1].text, std::string(1, '\0'));
}

TEST(JsonRead, WellFormedUtf8AtTheEdgesReadsUnchanged) {
    // The first and last code points of each UTF-8 length and of each side of the surrogate gap:
    // U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+10000 and U+10FFFF.
    for (std::string text : {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                             "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
        // Compared as whole Values, so both the kind and the text must match.
        EXPECT_EQ(parsed("\"" + text + "\""), Value::from_string(text));
    }
}

TEST(JsonRead, ScalarDocuments) {
    EXPECT_TRUE(parsed("null").is_null());
    EXPECT_TRUE(parsed(" true ").boolean);
    EXPECT_EQ(parsed("\"x\"").text, "x");
    // Tab, carriage return, line feed and space all count as white space around a value.
    EXPECT_EQ(parsed("\t\r\n 7 \n").int_value, 7);
}

struct RejectCase {
    const char* name;
    // A string_view keeps the cases that hold NUL bytes (the sv literals) whole, where a const
    // char* would stop at the first NUL.
    std::string_view text;
};

// Printed escaped, so that NULs and stray bytes are visible in a failure.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.text)); }

class JsonRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(JsonRejects, WithTheParserMessage) {
    auto v = base::json::parse(GetParam().text);
    ASSERT_FALSE(v.has_value()) << GetParam().text;
    // Every rejection, whatever its cause, carries "parse error" in its text.
    EXPECT_NE(v.error().text.find("parse error"), std::string::npos) << v.error().text;
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRejects,
    testing::Values(
        RejectCase{"empty", ""}, RejectCase{"blank", "   "}, RejectCase{"trailing_word", "{} x"},
        RejectCase{"two_arrays", "[1] [2]"}, RejectCase{"two_numbers", "1 2"},
        RejectCase{"extra_brace", "{\"a\":1}}"}, RejectCase{"trailing_comma", "[1,]"},
        RejectCase{"no_colon", "{\"a\" 1}"}, RejectCase{"single_quotes", "{'a': 1}"},
        RejectCase{"leading_zero", "[01]"}, RejectCase{"short_literal", "nul"},
        RejectCase{"unclosed_array", "[1, 2"}, RejectCase{"unterminated_string", "\"unterminated"},
        RejectCase{"comment", "// c\n1"}, RejectCase{"nan", "NaN"}, RejectCase{"invalid_utf8", "\"\xFF\""},
        RejectCase{"encoded_surrogate", "\"\xED\xA0\x80\""}, RejectCase{"raw_tab_in_string", "\"tab\there\""},
        // Neither a NUL byte nor a byte-order mark is white space.
        RejectCase{"nul_after_value", "{\"ok\":true}\0garbage"sv}, RejectCase{"nul_at_end", "[1]\0"sv},
        RejectCase{"nul_at_start", "\0[1]"sv}, RejectCase{"nul_in_string", "\"a\0b\""sv},
        RejectCase{"byte_order_mark", "\xEF\xBB\xBF{}"},
        RejectCase{"byte_order_mark_after_space", " \xEF\xBB\xBF{}"},
        // Escapes that are not surrogates stay strict.
        RejectCase{"short_escape", "\"\\u12\""}, RejectCase{"bad_hex_escape", "\"\\uzzzz\""},
        RejectCase{"unknown_escape", "\"\\x41\""},
        // UTF-8 that is not well formed: overlong, past U+10FFFF, cut short, stray.
        RejectCase{"overlong_two", "\"\xC0\x80\""}, RejectCase{"overlong_three", "\"\xE0\x80\x80\""},
        RejectCase{"overlong_four", "\"\xF0\x80\x80\x80\""},
        RejectCase{"past_last_scalar", "\"\xF4\x90\x80\x80\""}, RejectCase{"lead_f5", "\"\xF5\x80\x80\x80\""},
        RejectCase{"cut_short", "\"\xE2\x82\""}, RejectCase{"stray_continuation", "\"\x80\""},
        // Numbers that are not JSON's.
        RejectCase{"bare_minus", "-"}, RejectCase{"plus_sign", "+1"}, RejectCase{"no_fraction_digits", "1."},
        RejectCase{"no_exponent_digits", "1e"}, RejectCase{"dot_first", ".5"},
        RejectCase{"dot_before_exponent", "1.e5"}, RejectCase{"key_not_a_string", "{1: 2}"},
        RejectCase{"missing_value", "{\"a\":}"}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

struct SurrogateCase {
    const char* name;
    const char* json;
    // EF BF BD is U+FFFD in UTF-8.
    const char* text;  // the string read, UTF-8
};

void PrintTo(const SurrogateCase& c, std::ostream* os) { *os << c.json; }

class JsonLoneSurrogates : public testing::TestWithParam<SurrogateCase> {};

TEST_P(JsonLoneSurrogates, ReadAsTheReplacementCharacter) {
    Value v = parsed(GetParam().json);
    ASSERT_TRUE(v.is_array());
    ASSERT_EQ(v.items.size(), 1u);
    EXPECT_EQ(v.items[0].text, GetParam().text);
}

// Each unpaired escape becomes one U+FFFD. A high surrogate followed by a full pair is replaced
// and the pair still decodes. A low surrogate before a high one leaves both unpaired.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonLoneSurrogates,
    testing::Values(SurrogateCase{"high_alone", R"(["\ud83d"])", "\xEF\xBF\xBD"},
                    SurrogateCase{"emoji_cut_after_high", R"(["Trip \ud83d"])", "Trip \xEF\xBF\xBD"},
                    SurrogateCase{"low_alone", R"(["\ude00x"])", "\xEF\xBF\xBDx"},
                    SurrogateCase{"two_highs", R"(["\uD83D\uD83D"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    SurrogateCase{"high_then_pair", R"(["\ud83d\ud83d\ude00"])",
                                  "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
                    SurrogateCase{"low_then_high", R"(["\ude00\ud83d"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    // An escaped backslash before "ud83d" is text, not an escape.
                    SurrogateCase{"escaped_backslash", R"(["\\ud83d\ud83d"])", "\\ud83d\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<SurrogateCase>& info) { return std::string(info.param.name); });

TEST(JsonRead, ALoneSurrogateInAKeyReadsAsTheReplacementCharacterToo) {
    Value v = parsed(R"({"\ud83d": 1, "k": "a\udc00"})");
    ASSERT_EQ(v.members.size(), 2u);
    // Keys go through the same replacement as values.
    EXPECT_EQ(v.members[0].first, "\xEF\xBF\xBD");
    EXPECT_EQ(v.members[1].second.text, "a\xEF\xBF\xBD");
}

TEST(JsonRead, TextsOverTheBoundAreRefusedUnread) {
    const std::size_t bound = base::json::max_document_bytes;
    // 1024 * 1024 = 1048576, the number the error message below names.
    EXPECT_EQ(bound, 1024u * 1024u);
    // A valid document exactly at the bound reads; one byte more does not.
    std::string at_bound = "\"" + std::string(bound - 2, 'a') + "\"";
    EXPECT_TRUE(base::json::parse(at_bound).has_value());
    // The extra byte is only white space, so the size alone refuses it.
    auto over = base::json::parse(at_bound + " ");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().text, "the JSON text is larger than 1048576 bytes");
    // Callers that read no file or answer give their own bound.
    EXPECT_TRUE(base::json::parse(at_bound + " ", bound + 1).has_value());
}

TEST(JsonRead, TheHeadOfAnObjectStopsBeforeTheStopKey) {
    // What follows the stop key is never looked at, however broken.
    auto head = base::json::parse_head(R"({"id": 7, "cmd": "x", "args": {broken)", "args");
    ASSERT_TRUE(head.has_value()) << head.error().text;
    EXPECT_EQ(base::json::compact(*head), R"({"id":7,"cmd":"x"})");

    // The key counts only at the top level; without it the whole object is read.
    auto whole = base::json::parse_head(R"({"a": {"args": 1}, "b": "\ud83d"})", "args");
    ASSERT_TRUE(whole.has_value()) << whole.error().text;
    // Without a top-level stop key the whole object is parsed under the usual rules, lone
    // surrogate included.
    EXPECT_EQ(base::json::compact(*whole), "{\"a\":{\"args\":1},\"b\":\"\xEF\xBF\xBD\"}");

    // Faults before the stop key, text after a finished value, and a byte-order mark all still
    // fail.
    for (const char* broken : {R"({"id": 7,, "args": {}})", "[1, 2]x", "\xEF\xBB\xBF{\"args\":1}"}) {
        EXPECT_FALSE(base::json::parse_head(broken, "args").has_value()) << broken;
    }
}

TEST(JsonRead, ErrorNamesWhereItWentWrong) {
    auto v = base::json::parse("{\"a\": 1} garbage");
    ASSERT_FALSE(v.has_value());
    // Columns count from 1 by byte: the g of "garbage" is the 10th byte.
    EXPECT_NE(v.error().text.find("column 10"), std::string::npos) << v.error().text;
    EXPECT_NE(v.error().text.find("end of input"), std::string::npos) << v.error().text;
}

}  // namespace

namespace {

// nested(2) gives "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRead, DeepNestingIsBoundedNotACrash) {
    // 512 levels read and compact back unchanged; 513 levels are one too many.
    auto ok = base::json::parse(nested(512));
    ASSERT_TRUE(ok.has_value()) << ok.error().text;
    EXPECT_EQ(base::json::compact(*ok), nested(512));

    // 500000 levels must end in a nesting error like 513 does, not in a crash.
    for (std::size_t depth : {513u, 500'000u}) {
        auto v = base::json::parse(nested(depth));
        ASSERT_FALSE(v.has_value()) << depth;
        EXPECT_NE(v.error().text.find("nesting"), std::string::npos) << v.error().text;
    }
}

}  // namespace
