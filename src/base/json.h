#pragma once

// Strict JSON: a value tree that keeps what ordinary readers throw away
// (member order, duplicate keys, integer vs float and the number's own text),
// so that record readers can report exactly what was wrong.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base::json {

enum class Kind { Null, Bool, Int, UInt, BigInt, Float, String, Array, Object };

// The most the shell reads of any JSON file or answer.
inline constexpr std::size_t max_document_bytes = 1024 * 1024;

struct Value;
using Member = std::pair<std::string, Value>;

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Kind::Int: fits i64 (negative or small positive)
    std::uint64_t uint_value = 0;  // Kind::UInt: positive, above i64's range
    double float_value = 0.0;      // Kind::Float: had a fraction or exponent; Kind::BigInt: nearest double
    std::string text;          // Kind::String: the string; Kind::Float, Kind::BigInt: the number as written
    std::vector<Value> items;  // Kind::Array
    std::vector<Member> members;  // Kind::Object, in document order, duplicates kept

    static Value null() { return {}; }
    static Value from_bool(bool b);
    static Value from_int(std::int64_t i);
    static Value from_uint(std::uint64_t u);
    static Value from_float(double d);
    static Value from_string(std::string s);
    static Value array(std::vector<Value> items = {});
    static Value object(std::vector<Member> members = {});

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }

    // The last member with this key, or nullptr (objects only).
    const Value* find(std::string_view key) const;
    // Appends a member (objects only); keeps order.
    Value& set(std::string key, Value v);

    bool operator==(const Value& other) const;
};

// Parses one JSON document (RFC 8259, UTF-8, nothing but white space after it;
// a NUL byte or a byte-order mark is an error). An integer beyond the 64-bit
// ranges stays an integer (Kind::BigInt); a lone UTF-16 surrogate escape reads
// as U+FFFD. A text longer than `max_bytes` is refused unread. Errors are
// nlohmann-json's parse texts, or a nesting error beyond 512 levels.
Result<Value> parse(std::string_view text, std::size_t max_bytes = max_document_bytes);

// The members of a top-level object that come before the member `stop_key`,
// read without looking at that member or anything after it: the cheap look
// at a message's head. With no such member, the whole object.
Result<Value> parse_head(std::string_view text, std::string_view stop_key);

// Two-space indentation, members in their stored order, no final newline.
std::string pretty(const Value& v);
// No white space at all.
std::string compact(const Value& v);
// A JSON string literal with quotes and escapes.
std::string quote(std::string_view s);

}  // namespace base::json
