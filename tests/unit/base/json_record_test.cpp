/*
 * Tests base::json_record, which reads parsed Values into typed fields and reports problems in a
 * fixed wording: invalid type, invalid value, missing field, duplicate field and invalid length.
 * describe and float_text name the value that did not fit. The scalar readers check kind and
 * range, and read_seq and read_optional wrap another reader. read_record maps object keys, or
 * array positions, to fields through into, and its Absent option decides whether a field may be
 * left out.
 */
#include "base/json_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace {

namespace record = base::json_record;
using base::json::Value;

// Records a failure and returns a default Value when the text does not parse.
Value parse(const std::string& text) {
    auto v = base::json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : Value{};
}

// --- how unexpected values are named ----------------------------------------

struct FloatCase {
    double value;
    const char* text;
};

TEST(JsonRecordText, ShortestDigitsWithPointOrExponent) {
    // float_text gives the shortest digits that read back to the same double, always with a point
    // or an exponent. It writes plain decimals from 1e-5 to 1e15, and writes exponents without a
    // sign or padding outside that range. 0.1 + 0.2 needs 17 digits, and 9007199254740993 has no
    // double of its own, so its neighbour 9007199254740992 is printed.
    const FloatCase cases[] = {
        {5.0, "5.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.5, "0.5"},
        {123.456, "123.456"},
        {-2.25, "-2.25"},
        {0.001, "0.001"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.2345e20, "1.2345e20"},
        {1e300, "1e300"},
        {0.1 + 0.2, "0.30000000000000004"},
        {9007199254740993.0, "9007199254740992.0"},
    };
    // The expected text is streamed so that a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(record::float_text(c.value), c.text) << c.text;
}

struct DescribeCase {
    const char* json;
    const char* described;
};

TEST(JsonRecordText, NamesEveryKindOfValue) {
    // Floats are named through float_text, so 5e0 reads as 5.0, while integers beyond 64 bits keep
    // their digits as written. Strings are quoted with JSON escapes. null stands bare, an array is
    // a "sequence" and an object is a "map".
    const DescribeCase cases[] = {
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"9223372036854775808", "integer `9223372036854775808`"},
        {"5.0", "floating point `5.0`"},
        {"5e0", "floating point `5.0`"},
        {"1E2", "floating point `100.0`"},
        {"1e300", "floating point `1e300`"},
        // Beyond 64 bits an integer is still an integer, as written.
        {"100000000000000000000", "integer `100000000000000000000`"},
        {"-9223372036854775809", "integer `-9223372036854775809`"},
        {"1e20", "floating point `1e20`"},
        {"\"x\"", "string \"x\""},
        {R"("a\"b\\c\n")", R"(string "a\"b\\c\n")"},
        {"null", "null"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(record::describe(parse(c.json)), c.described) << c.json;
}

// --- scalars -----------------------------------------------------------------

struct ScalarCase {
    const char* json;
    // An empty error means the value must read.
    std::string error;  // empty: reads
};

template <class Read>
void check_scalars(Read read, std::initializer_list<ScalarCase> cases) {
    for (const auto& c : cases) {
        auto got = read(parse(c.json));
        if (c.error.empty()) {
            EXPECT_TRUE(got.has_value()) << c.json << ": " << (got ? "" : got.error().text);
        } else {
            ASSERT_FALSE(got.has_value()) << c.json;
            EXPECT_EQ(got.error().text, c.error) << c.json;
        }
    }
}

TEST(JsonRecordScalars, IntegersOutsideTheRangeAreInvalidValuesOtherKindsInvalidTypes) {
    // A value of the wrong kind is an invalid type, even an integral float like 5e0. An integer
    // out of range is an invalid value, whether it parsed as UInt (2^63) or as BigInt.
    check_scalars(
        record::read_i64,
        {
            {"9223372036854775807", ""},
            {"-9223372036854775808", ""},
            {"-1", ""},
            {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
            {"5.0", "invalid type: floating point `5.0`, expected i64"},
            {"5e0", "invalid type: floating point `5.0`, expected i64"},
            {"-9223372036854775809", "invalid value: integer `-9223372036854775809`, expected i64"},
            {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
            {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected i64"},
            {"100000000000000000000", "invalid value: integer `100000000000000000000`, expected i64"},
            {"1e20", "invalid type: floating point `1e20`, expected i64"},
            {"\"5\"", "invalid type: string \"5\", expected i64"},
            {"null", "invalid type: null, expected i64"},
            {"true", "invalid type: boolean `true`, expected i64"},
        });
    // u32 takes 0 to 4294967295. -1 is still an integer, so it is an invalid value, not an invalid
    // type.
    check_scalars(record::read_u32, {
                                        {"0", ""},
                                        {"4294967295", ""},
                                        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
                                        {"-1", "invalid value: integer `-1`, expected u32"},
                                        {"[]", "invalid type: sequence, expected u32"},
                                    });
    // i32 takes -2^31 to 2^31 - 1; one past either end is an invalid value.
    check_scalars(record::read_i32, {
                                        {"-2147483648", ""},
                                        {"2147483647", ""},
                                        {"2147483648", "invalid value: integer `2147483648`, expected i32"},
                                        {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
                                        {"{}", "invalid type: map, expected i32"},
                                    });
}

TEST(JsonRecordScalars, BooleansAndStringsTakeOnlyTheirOwnKind) {
    // No value is converted between kinds: 0 is not false and "x" is not true.
    check_scalars(record::read_bool, {
                                         {"true", ""},
                                         {"false", ""},
                                         {"\"x\"", "invalid type: string \"x\", expected a boolean"},
                                         {"0", "invalid type: integer `0`, expected a boolean"},
                                         {"null", "invalid type: null, expected a boolean"},
                                     });
    check_scalars(record::read_string, {
                                           {"\"\"", ""},
                                           {"\"é\"", ""},
                                           {"1", "invalid type: integer `1`, expected a string"},
                                           {"null", "invalid type: null, expected a string"},
                                       });
}

TEST(JsonRecordContainers, SequencesAndOptionals) {
    // read_seq applies the item reader to each element; null and objects are not sequences.
    auto ints = [](const Value& v) { return record::read_seq<std::int64_t>(v, record::read_i64); };
    EXPECT_EQ(ints(parse("[1,2,3]")).value(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(ints(parse("null")).error().text, "invalid type: null, expected a sequence");
    EXPECT_EQ(ints(parse("{}")).error().text, "invalid type: map, expected a sequence");
    // The first bad item decides the message.
    EXPECT_EQ(ints(parse("[1,\"a\",2.5]")).error().text, "invalid type: string \"a\", expected i64");

    // read_optional turns null into nullopt and hands anything else to the item reader, passing on
    // its error.
    auto maybe = [](const Value& v) { return record::read_optional<std::int64_t>(v, record::read_i64); };
    EXPECT_EQ(maybe(parse("null")).value(), std::optional<std::int64_t>{});
    EXPECT_EQ(maybe(parse("-1")).value(), std::optional<std::int64_t>{-1});
    EXPECT_EQ(maybe(parse("1.5")).error().text, "invalid type: floating point `1.5`, expected i64");
}

// --- records -----------------------------------------------------------------

// A small record in the shape of a saved window: every key required.
struct Geometry {
    std::uint32_t width = 0;
    std::int32_t x = 0;
    bool maximized = false;
};

// read_record gets the name used in its messages and a table of key and reader. The table's order
// is also the array form's order of positions, and TRY returns the first error.
base::Result<Geometry> read_geometry(const Value& v) {
    Geometry g;
    TRY(record::read_record(v, "Geometry",
                            {
                                {"width", record::into(g.width, record::read_u32)},
                                {"x", record::into(g.x, record::read_i32)},
                                {"maximized", record::into(g.maximized, record::read_bool)},
                            }));
    return g;
}

// A record with both kinds of optional field.
struct Tagged {
    std::string name;
    std::optional<std::int64_t> tag;
    // Stays {"default"} when notes is absent, because of Absent::Keep.
    std::vector<std::string> notes{"default"};
};

// name is required. tag (KeepInObject) may be missing from an object only. notes (Keep) may be
// missing from either form, as a trailing array element.
base::Result<Tagged> read_tagged(const Value& v) {
    Tagged t;
    TRY(record::read_record(
        v, "Tagged",
        {
            {"name", record::into(t.name, record::read_string)},
            {"tag",
             record::into(
                 t.tag,
                 [](const Value& x) { return record::read_optional<std::int64_t>(x, record::read_i64); }),
             record::Absent::KeepInObject},
            {"notes",
             record::into(
                 t.notes,
                 [](const Value& x) { return record::read_seq<std::string>(x, record::read_string); }),
             record::Absent::Keep},
        }));
    return t;
}

struct RecordCase {
    const char* json;
    const char* error;  // nullptr: reads
};

TEST(JsonRecordRecords, ObjectAndArrayFormsWithTheirMessages) {
    // Unknown keys are ignored, and the key order in an object is free. Missing fields are
    // reported in table order and keys match case-sensitively. A duplicate is caught before its
    // second value is read. A short array is reported against the full field count, and a long one
    // as needing fewer elements.
    const RecordCase cases[] = {
        {R"({"width":800,"x":-20,"maximized":true})", nullptr},
        {R"({"maximized":true,"x":-20,"width":800,"other":[1,{}]})", nullptr},
        {R"([800,-20,true])", nullptr},
        {R"({})", "missing field `width`"},
        {R"({"maximized":true})", "missing field `width`"},
        {R"({"width":1,"maximized":true})", "missing field `x`"},
        {R"({"Width":1,"x":0,"maximized":true})", "missing field `width`"},
        {R"({"width":1,"width":1,"x":0,"maximized":true})", "duplicate field `width`"},
        // Values are read in document order, before any key is found missing.
        {R"({"x":"left"})", "invalid type: string \"left\", expected i32"},
        // A repeated key is refused before its second value is looked at.
        {R"({"width":1,"width":"bad"})", "duplicate field `width`"},
        {R"([800,-20])", "invalid length 2, expected struct Geometry with 3 elements"},
        {R"([])", "invalid length 0, expected struct Geometry with 3 elements"},
        {R"([800,-20,true,null])", "invalid length 4, expected fewer elements in array"},
        {R"([800,-20,"no",null])", "invalid type: string \"no\", expected a boolean"},
        {R"(null)", "invalid type: null, expected struct Geometry"},
        {R"("x")", "invalid type: string \"x\", expected struct Geometry"},
        {R"(3)", "invalid type: integer `3`, expected struct Geometry"},
    };
    for (const auto& c : cases) {
        // Every case that reads describes the same window, so one set of checks serves all of
        // them.
        auto got = read_geometry(parse(c.json));
        if (!c.error) {
            ASSERT_TRUE(got.has_value()) << c.json << ": " << got.error().text;
            EXPECT_EQ(got->width, 800u);
            EXPECT_EQ(got->x, -20);
            EXPECT_TRUE(got->maximized);
        } else {
            ASSERT_FALSE(got.has_value()) << c.json;
            EXPECT_EQ(got.error().text, c.error) << c.json;
        }
    }
}

TEST(JsonRecordRecords, OptionalFieldsDifferBetweenForms) {
    // Object form: both may be left out; null is none only for the optional value.
    auto only_name = read_tagged(parse(R"({"name":"a"})"));
    ASSERT_TRUE(only_name);
    EXPECT_EQ(only_name->tag, std::nullopt);
    EXPECT_EQ(only_name->notes, std::vector<std::string>{"default"});

    auto null_tag = read_tagged(parse(R"({"name":"a","tag":null,"notes":[]})"));
    ASSERT_TRUE(null_tag);
    EXPECT_EQ(null_tag->tag, std::nullopt);
    EXPECT_TRUE(null_tag->notes.empty());

    // A present null is not an absent key: read_seq refuses it.
    EXPECT_EQ(read_tagged(parse(R"({"name":"a","notes":null})")).error().text,
              "invalid type: null, expected a sequence");

    // Array form: the optional value must be there (null allowed), the
    // defaulted trailing one may be left out.
    auto two = read_tagged(parse(R"(["a",7])"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->tag, std::optional<std::int64_t>{7});
    EXPECT_EQ(two->notes, std::vector<std::string>{"default"});
    // tag is required in array form, so one element is too few against the record's three.
    EXPECT_EQ(read_tagged(parse(R"(["a"])")).error().text,
              "invalid length 1, expected struct Tagged with 3 elements");
    EXPECT_EQ(read_tagged(parse(R"(["a",null,[],1])")).error().text,
              "invalid length 4, expected fewer elements in array");
}

}  // namespace
