#pragma once

// Strict reading of records from the JSON tree, with the messages that the
// web application and the saved-files readers are used to:
//   missing field `canBack`
//   duplicate field `id`
//   invalid type: floating point `5.0`, expected i64
//   invalid value: integer `18446744073709551616`, expected i64
//   invalid length 3, expected struct MenuState with 5 elements
// A record is a JSON object (keys exact, unknown keys ignored, a repeated key an
// error) or a JSON array of its fields in declared order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace base::json_record {

// How a value that did not fit is named: boolean `true`, integer `5`,
// floating point `5.0`, string "x", null, sequence, map.
std::string describe(const json::Value& value);
// Shortest round-trip text of a float, always with a decimal point or an
// exponent: 5.0, 0.001, 1e300, 1.5e-7.
std::string float_text(double value);

Error invalid_type(const json::Value& found, std::string_view expected);
Error invalid_value(const json::Value& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

Result<bool> read_bool(const json::Value& value);
Result<std::int64_t> read_i64(const json::Value& value);
Result<std::int32_t> read_i32(const json::Value& value);
Result<std::uint32_t> read_u32(const json::Value& value);
Result<std::string> read_string(const json::Value& value);

// A JSON array whose items each read with `read_item`; anything else,
// null included, is "expected a sequence".
template <class T, class ReadItem>
Result<std::vector<T>> read_seq(const json::Value& value, ReadItem&& read_item) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.items.size());
    for (const auto& item : value.items) {
        T one = TRY(read_item(item));
        out.push_back(std::move(one));
    }
    return out;
}

// null reads as none; anything else as the inner type.
template <class T, class ReadInner>
Result<std::optional<T>> read_optional(const json::Value& value, ReadInner&& read_inner) {
    if (value.is_null()) return std::optional<T>{};
    T inner = TRY(read_inner(value));
    return std::optional<T>{std::move(inner)};
}

// What happens when a field is not given.
enum class Absent {
    Error,         // required in both forms
    KeepInObject,  // optional key in the object form, but required in the array form
    Keep,          // may be left out in both forms (trailing in the array form)
};

struct Field {
    std::string_view name;
    // Reads the value into wherever the caller keeps it.
    std::function<Result<void>(const json::Value&)> read;
    Absent absent = Absent::Error;
};

// Reads `value` as the record `record_name` made of `fields` in declared order.
// The first error in document order wins; missing fields are reported
// afterwards, in declared order. Fields left out keep what the caller set.
Result<void> read_record(const json::Value& value, std::string_view record_name,
                         const std::vector<Field>& fields);

// Binds a destination to one of the readers above, for use in a Field.
template <class T, class Read>
std::function<Result<void>(const json::Value&)> into(T& destination, Read read) {
    return [&destination, read](const json::Value& v) -> Result<void> {
        destination = TRY(read(v));
        return {};
    };
}

}  // namespace base::json_record
