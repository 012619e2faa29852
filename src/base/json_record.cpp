/*
 * Turns json::Value trees into typed record fields and builds the error texts used when a value
 * does not fit. The scalar readers check the value's Kind and range and report an invalid type or
 * an invalid value. read_record matches an object's members to the Field list by key and an
 * array's items by position, calling each field's read callback and applying its Absent policy.
 * describe renders the offending value for these messages and uses float_text for floats, which
 * writes the shortest round-tripping digits in plain or exponent form.
 */
#include "base/json_record.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace base::json_record {

namespace {

Error error(std::string text) { return Error{std::move(text)}; }

// The shortest digits that read back as `value` (no sign), and the decimal
// exponent of the first digit.
struct Shortest {
    std::string digits;
    int exponent = 0;
};

// Scientific to_chars with no precision gives the shortest digits that read back exactly; the
// point is dropped, so 1234.5 gives "1.2345e+03", digits "12345" and exponent 3. If to_chars
// fails, the text is empty and the result has no digits and exponent 0.
Shortest shortest(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, ec == std::errc{} ? static_cast<std::size_t>(end - buf) : 0);
    Shortest out;
    std::size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') out.digits.push_back(c);
    if (e != std::string_view::npos) {
        std::string_view exp = text.substr(e + 1);
        // from_chars rejects a leading '+' on an integer, so it is stripped here; a '-' is left
        // for from_chars to read.
        if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
        std::from_chars(exp.data(), exp.data() + exp.size(), out.exponent);
    }
    return out;
}

}  // namespace

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out = std::signbit(value) ? "-" : "";
    // Negative zero also compares equal to 0, so with the sign taken above it prints as "-0.0".
    if (value == 0) return out + "0.0";

    // Plain decimals while the point stays within 16 digits of the first one
    // and the number is not below 1e-5; exponent form otherwise.
    Shortest s = shortest(std::fabs(value));
    const int length = static_cast<int>(s.digits.size());
    // Worked cases: 1234.5 gives point 4 and length 5, so the second branch writes "1234.5"; 100
    // gives digits "1" and point 3, so "100.0"; 0.00012 gives digits "12" and point -3, so "0."
    // then "000" then "12"; 1e20 gives point 21, so exponent form.
    const int point = s.exponent + 1;  // digits before the decimal point
    if (length <= point && point <= 16) {
        out += s.digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (0 < point && point <= 16) {
        out += s.digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += s.digits.substr(static_cast<std::size_t>(point));
    } else if (-5 < point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += s.digits;
    } else {
        // The exponent written is point - 1, the exponent of the first digit; 1.5e-7 has digits
        // "15" and point -6, so it gives "1.5e-7", and a single digit gives a form such as "1e20"
        // with no point.
        out += s.digits.front();
        if (length > 1) {
            out += '.';
            out += s.digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

std::string describe(const json::Value& value) {
    switch (value.kind) {
        case json::Kind::Null:
            return "null";
        case json::Kind::Bool:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case json::Kind::Int:
            return "integer `" + std::to_string(value.int_value) + "`";
        case json::Kind::UInt:
            return "integer `" + std::to_string(value.uint_value) + "`";
        case json::Kind::BigInt:
            // A BigInt is shown from its written text, so digits beyond 64 bits appear exactly as
            // they stood in the document.
            return "integer `" + value.text + "`";
        case json::Kind::Float:
            return "floating point `" + float_text(value.float_value) + "`";
        case json::Kind::String:
            return "string " + json::quote(value.text);
        case json::Kind::Array:
            return "sequence";
        case json::Kind::Object:
            return "map";
    }
    // Reached only for a Kind value outside the listed enumerators.
    return "unknown";
}

Error invalid_type(const json::Value& found, std::string_view expected) {
    return error("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Error invalid_value(const json::Value& found, std::string_view expected) {
    return error("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view name) { return error("missing field `" + std::string(name) + "`"); }

Error duplicate_field(std::string_view name) { return error("duplicate field `" + std::string(name) + "`"); }

Result<bool> read_bool(const json::Value& value) {
    if (value.kind != json::Kind::Bool) return std::unexpected(invalid_type(value, "a boolean"));
    return value.boolean;
}

namespace {

// Integers of any width: a JSON integer outside the range is an invalid value,
// anything else (floats with a whole value included) an invalid type.
template <class T>
Result<T> read_integer(const json::Value& value, std::string_view expected) {
    if (value.kind == json::Kind::Int) {
        // The lower bound compares T's minimum widened to i64, so for unsigned T any negative
        // fails. The upper bound is checked only for positive values and compares as u64. For i32,
        // 3000000000 fails with "invalid value: integer `3000000000`, expected i32".
        if (value.int_value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (value.int_value > 0 && static_cast<std::uint64_t>(value.int_value) >
                                        static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return std::unexpected(invalid_value(value, expected));
        return static_cast<T>(value.int_value);
    }
    if (value.kind == json::Kind::UInt) {
        if (value.uint_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::unexpected(invalid_value(value, expected));
        return static_cast<T>(value.uint_value);
    }
    // A BigInt lies outside every 64-bit range, so it is an invalid value and not an invalid type.
    if (value.kind == json::Kind::BigInt) return std::unexpected(invalid_value(value, expected));
    return std::unexpected(invalid_type(value, expected));
}

}  // namespace

Result<std::int64_t> read_i64(const json::Value& value) { return read_integer<std::int64_t>(value, "i64"); }
Result<std::int32_t> read_i32(const json::Value& value) { return read_integer<std::int32_t>(value, "i32"); }
Result<std::uint32_t> read_u32(const json::Value& value) { return read_integer<std::uint32_t>(value, "u32"); }

Result<std::string> read_string(const json::Value& value) {
    if (value.kind != json::Kind::String) return std::unexpected(invalid_type(value, "a string"));
    return value.text;
}

namespace {

// With record_name "R" and count 1 this gives "struct R with 1 element".
std::string with_elements(std::string_view record_name, std::size_t count) {
    return "struct " + std::string(record_name) + " with " + std::to_string(count) +
           (count == 1 ? " element" : " elements");
}

// Members are handled in document order and each key is found by a linear scan of fields. A second
// member with a known key fails even when the first was read successfully, and the first failing
// read stops the loop. Missing fields are checked in list order, so only the first one marked
// Absent::Error is reported.
Result<void> read_object(const json::Value& value, const std::vector<Field>& fields) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, member] : value.members) {
        std::size_t i = 0;
        while (i < fields.size() && fields[i].name != key) ++i;
        if (i == fields.size()) continue;  // not ours: ignored, whatever it holds
        if (seen[i]) return std::unexpected(duplicate_field(fields[i].name));
        seen[i] = true;
        TRY(fields[i].read(member));
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!seen[i] && fields[i].absent == Absent::Error)
            return std::unexpected(missing_field(fields[i].name));
    return {};
}

// Items are matched to fields by position. A short array fails at the first absent field whose
// policy is not Keep, reporting that index: with 3 fields and 2 items the error is "invalid length
// 2, expected struct R with 3 elements". Extra items are checked only after every field has been
// read.
Result<void> read_array(const json::Value& value, std::string_view record_name,
                        const std::vector<Field>& fields) {
    const auto& items = value.items;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < items.size()) {
            TRY(fields[i].read(items[i]));
        } else if (fields[i].absent != Absent::Keep) {
            return std::unexpected(invalid_length(i, with_elements(record_name, fields.size())));
        }
    }
    if (items.size() > fields.size())
        return std::unexpected(invalid_length(items.size(), "fewer elements in array"));
    return {};
}

}  // namespace

Result<void> read_record(const json::Value& value, std::string_view record_name,
                         const std::vector<Field>& fields) {
    if (value.is_object()) return read_object(value, fields);
    if (value.is_array()) return read_array(value, record_name, fields);
    // Any kind other than object or array is reported as an invalid type, with "struct" and the
    // record name as the expected text.
    return std::unexpected(invalid_type(value, "struct " + std::string(record_name)));
}

}  // namespace base::json_record
