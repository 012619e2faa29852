/*
 * Tests the JSON writer and value model: pretty and compact output of one shared sample tree,
 * scalar and float formatting, string escaping, parse and write round trips, structural equality,
 * and how objects take and look up members. The sample holds a duplicate "name" key, and the
 * expected texts show that objects keep members in insertion order and keep duplicates instead of
 * overwriting them. The round-trip test needs parse, pretty and compact to agree: a written
 * document parsed again must compare equal and must write back to the same text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/json.h"

namespace {

using base::json::Kind;
using base::json::Value;

// Builds a tree with every kind of value: strings, a negative and a positive integer, a bool,
// null, an empty array, an empty object, a nested object and a float. The second set of "name"
// adds a new member at the end, so both writers print "name" twice.
Value sample() {
    Value v = Value::object();
    v.set("name", Value::from_string("win"));
    v.set("size", Value::array({Value::from_int(800), Value::from_int(-600)}));
    Value inner = Value::object();
    inner.set("on", Value::from_bool(true));
    inner.set("none", Value::null());
    inner.set("list", Value::array());
    inner.set("map", Value::object());
    v.set("inner", std::move(inner));
    v.set("ratio", Value::from_float(0.5));
    v.set("name", Value::from_string("again"));
    return v;
}

// Each level indents by two spaces and keys are followed by ": ". Empty containers stay on one
// line as [] and {}, and no newline follows the closing brace.
TEST(JsonWrite, PrettyUsesTwoSpacesAndNoFinalNewline) {
    EXPECT_EQ(base::json::pretty(sample()),
              "{\n"
              "  \"name\": \"win\",\n"
              "  \"size\": [\n"
              "    800,\n"
              "    -600\n"
              "  ],\n"
              "  \"inner\": {\n"
              "    \"on\": true,\n"
              "    \"none\": null,\n"
              "    \"list\": [],\n"
              "    \"map\": {}\n"
              "  },\n"
              "  \"ratio\": 0.5,\n"
              "  \"name\": \"again\"\n"
              "}");
}

TEST(JsonWrite, CompactHasNoWhiteSpace) {
    EXPECT_EQ(
        base::json::compact(sample()),
        R"({"name":"win","size":[800,-600],"inner":{"on":true,"none":null,"list":[],"map":{}},"ratio":0.5,"name":"again"})");
}

// The nested case shows that pretty breaks a non-empty array across lines but still writes its
// empty child as []. The int64 minimum and uint64 maximum must print exactly, digit for digit.
TEST(JsonWrite, EmptyContainersAndScalarsAlone) {
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {Value::object(), "{}"},
        {Value::array(), "[]"},
        {Value::array({Value::array()}), "[\n  []\n]"},
        {Value::null(), "null"},
        {Value::from_bool(false), "false"},
        {Value::from_int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value::from_uint(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const Case& c : cases) EXPECT_EQ(base::json::pretty(c.v), c.text);
}

// An integral float keeps ".0", so it reads back as a float and not as an integer. Exponents carry
// a sign and at least two digits, as in 1.5e-07. 2^64 needs 17 significant digits to round-trip.
// Infinity has no JSON spelling and is written as null.
TEST(JsonWrite, FloatsUseTheShortestRoundTripForm) {
    struct Case {
        double d;
        const char* text;
    } cases[] = {
        {5.0, "5.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e100, "1e+100"},
        {1.5e-7, "1.5e-07"},
        {18446744073709551616.0, "1.8446744073709552e+19"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(base::json::compact(Value::from_float(c.d)), c.text);
}

TEST(JsonWrite, EscapesStrings) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f\x7f", 3) + std::string(1, '\0'), "\"\\u0001\\u001f\x7f\\u0000\""},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},  // UTF-8 as is
        {"a\xFFz", "\"a\xEF\xBF\xBDz\""},  // stray bytes never produce invalid output
    };
    // Each input goes through quote directly and through compact on a string value, so both paths
    // must escape the same way.
    for (const Case& c : cases) {
        EXPECT_EQ(base::json::quote(c.in), c.out);
        EXPECT_EQ(base::json::compact(Value::from_string(c.in)), c.out);
    }
    // Keys are escaped like values.
    Value v = Value::object();
    v.set("a\"b\n", Value::from_int(1));
    EXPECT_EQ(base::json::compact(v), R"({"a\"b\n":1})");
}

// The documents cover duplicate keys, a surrogate pair that decodes to one scalar, the integer
// extremes, the largest finite double and empty keys.
TEST(JsonWrite, RoundTripKeepsTheValue) {
    const char* docs[] = {
        R"({"b":1,"a":[true,null,"x\u0001y"],"b":{"c":-9223372036854775808}})",
        R"([18446744073709551615,0.1,-1e-300,1.7976931348623157e308,"\u00e9\ud83d\ude00",{},[]])",
        R"({"":{"":[[[]]]}})",
    };
    for (const char* doc : docs) {
        auto first = base::json::parse(doc);
        ASSERT_TRUE(first.has_value()) << doc;
        // Runs the same checks once with each writer, taken as a function pointer.
        for (auto write : {&base::json::pretty, &base::json::compact}) {
            std::string text = write(*first);
            auto again = base::json::parse(text);
            ASSERT_TRUE(again.has_value()) << text;
            EXPECT_EQ(*again, *first) << text;
            // Writing the re-parsed value must give the same text back, so one write, parse and
            // write cycle reproduces its output exactly.
            EXPECT_EQ(write(*again), text);
        }
    }
}

// The equal pairs show that whitespace does not count and that 5.0 and 5e0 compare equal. A parsed
// "7" also equals from_uint(7). The unequal pairs show that member order, duplicates, integer
// versus float, and number versus bool all count. 2^63 does not fit in int64, yet it must still
// differ from 2^63-1.
TEST(JsonValue, EqualityIsStructural) {
    auto p = [](const char* t) { return *base::json::parse(t); };
    EXPECT_EQ(p(R"({"a":[1,{"b":null}]})"), p(R"( { "a" : [ 1 , { "b" : null } ] } )"));
    EXPECT_EQ(p("5.0"), p("5e0"));  // same number, spelled differently
    EXPECT_EQ(p("7"), Value::from_uint(7));
    EXPECT_EQ(p(R"({"a":1})"), Value::object({{"a", Value::from_int(1)}}));

    const char* differ[][2] = {
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})"},  // order matters
        {R"({"a":1})", R"({"a":1,"a":1})"},        // so do duplicates
        {"5", "5.0"},
        {"[1,2]", "[1,2,3]"},
        {"\"1\"", "1"},
        {"null", "false"},
        {"0", "false"},
        {"9223372036854775808", "9223372036854775807"},
    };
    for (auto& d : differ) EXPECT_NE(p(d[0]), p(d[1])) << d[0] << " vs " << d[1];
}

// The first set turns a default (null) value into an object. set returns a reference to the member
// it stored. A repeated key adds a second member, and find returns the last match. Calling find on
// a value that is not an object gives nullptr.
TEST(JsonValue, SetAppendsAndFindTakesTheLast) {
    Value v;  // a null value becomes an object on the first set
    Value& first = v.set("k", Value::from_int(1));
    EXPECT_EQ(first.int_value, 1);
    v.set("k", Value::from_int(2));
    EXPECT_EQ(v.kind, Kind::Object);
    ASSERT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v.find("k")->int_value, 2);
    EXPECT_EQ(Value::array().find("k"), nullptr);
}

}  // namespace
