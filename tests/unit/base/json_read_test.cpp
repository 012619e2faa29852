#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/json.h"

namespace {

using base::json::Kind;
using base::json::Value;

Value parsed(std::string_view text) {
    auto v = base::json::parse(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().text);
    return v ? *v : Value{};
}

TEST(JsonRead, KeepsMemberOrderAndDuplicateKeys) {
    Value v = parsed(R"({"b": 1, "a": 2, "b": 3, "c": {"x": true, "x": false}})");
    ASSERT_EQ(v.kind, Kind::Object);
    ASSERT_EQ(v.members.size(), 4u);
    const char* keys[] = {"b", "a", "b", "c"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(v.members[i].first, keys[i]);
    EXPECT_EQ(v.members[0].second.int_value, 1);
    EXPECT_EQ(v.members[2].second.int_value, 3);

    // find takes the last of repeated keys, in nested objects too.
    ASSERT_NE(v.find("b"), nullptr);
    EXPECT_EQ(v.find("b")->int_value, 3);
    const Value* c = v.find("c");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->members.size(), 2u);
    EXPECT_FALSE(c->find("x")->boolean);
    EXPECT_EQ(v.find("missing"), nullptr);
    EXPECT_EQ(v.find("B"), nullptr);  // keys are case-sensitive
}

struct NumberCase {
    const char* text;
    Kind kind;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};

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
        case Kind::Float:
            EXPECT_EQ(v.float_value, c.d);
            EXPECT_EQ(v.text, c.text);  // the number as written
            break;
        default:
            FAIL();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonNumbers,
    testing::Values(NumberCase{"5", Kind::Int, 5}, NumberCase{"0", Kind::Int, 0},
                    NumberCase{"-1", Kind::Int, -1},
                    NumberCase{"9223372036854775807", Kind::Int, std::numeric_limits<std::int64_t>::max()},
                    NumberCase{"-9223372036854775808", Kind::Int, std::numeric_limits<std::int64_t>::min()},
                    NumberCase{"9223372036854775808", Kind::UInt, 0, 9223372036854775808ull},
                    NumberCase{"18446744073709551615", Kind::UInt, 0,
                               std::numeric_limits<std::uint64_t>::max()},
                    NumberCase{"18446744073709551616", Kind::Float, 0, 0, 18446744073709551616.0},
                    NumberCase{"-9223372036854775809", Kind::Float, 0, 0, -9223372036854775809.0},
                    NumberCase{"5.0", Kind::Float, 0, 0, 5.0}, NumberCase{"5e0", Kind::Float, 0, 0, 5.0},
                    NumberCase{"-0.25E+2", Kind::Float, 0, 0, -25.0}));

TEST(JsonRead, NestedValues) {
    Value v = parsed(R"( [1, [2, [3, []]], {"k": [null, "s", false]}, {}] )");
    ASSERT_EQ(v.kind, Kind::Array);
    ASSERT_EQ(v.items.size(), 4u);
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
    EXPECT_EQ(v.items[1].text, std::string(1, '\0'));
}

TEST(JsonRead, ScalarDocuments) {
    EXPECT_TRUE(parsed("null").is_null());
    EXPECT_TRUE(parsed(" true ").boolean);
    EXPECT_EQ(parsed("\"x\"").text, "x");
    EXPECT_EQ(parsed("\t\r\n 7 \n").int_value, 7);
}

class JsonRejects : public testing::TestWithParam<const char*> {};

TEST_P(JsonRejects, WithTheParserMessage) {
    auto v = base::json::parse(GetParam());
    ASSERT_FALSE(v.has_value()) << GetParam();
    EXPECT_NE(v.error().text.find("parse error"), std::string::npos) << v.error().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonRejects,
                         testing::Values("", "   ", "{} x", "[1] [2]", "1 2", "{\"a\":1}}", "[1,]",
                                         "{\"a\" 1}", "{'a': 1}", "[01]", "nul", "[1, 2", "\"unterminated",
                                         "// c\n1", "NaN", "\"\xFF\"", "\"\xED\xA0\x80\"", "\"tab\there\""));

TEST(JsonRead, ErrorNamesWhereItWentWrong) {
    auto v = base::json::parse("{\"a\": 1} garbage");
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().text.find("column 10"), std::string::npos) << v.error().text;
    EXPECT_NE(v.error().text.find("end of input"), std::string::npos) << v.error().text;
}

}  // namespace

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRead, DeepNestingIsBoundedNotACrash) {
    auto ok = base::json::parse(nested(512));
    ASSERT_TRUE(ok.has_value()) << ok.error().text;
    EXPECT_EQ(base::json::compact(*ok), nested(512));

    for (std::size_t depth : {513u, 1'000'000u}) {
        auto v = base::json::parse(nested(depth));
        ASSERT_FALSE(v.has_value()) << depth;
        EXPECT_NE(v.error().text.find("nesting"), std::string::npos) << v.error().text;
    }
}

}  // namespace
