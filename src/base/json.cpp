/*
 * Reads JSON text into Value trees and writes those trees back as compact or indented text. parse
 * first tries FastReader, a single hand-written pass. When that gives up, the nlohmann SAX parser
 * feeds Builder, and if that fails as well, the text is parsed once more with lone surrogate
 * escapes replaced. Both readers keep object members in document order, repeats included, and both
 * allow at most 512 nested containers. A BigInt keeps its digits in text and is written back from
 * them; a Float is written in its shortest round-trip form.
 */
#include "base/json.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/panic.h"
#include "base/text.h"
#include "base/utf8.h"

namespace base::json {

Value Value::from_bool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
}

Value Value::from_int(std::int64_t i) {
    Value v;
    v.kind = Kind::Int;
    v.int_value = i;
    return v;
}

// Values that fit i64 are always Int, so that a built value and a parsed one compare equal.
Value Value::from_uint(std::uint64_t u) {
    // For example, 5 becomes Int 5, while 9223372036854775808 (one past INT64_MAX) stays UInt.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return from_int(static_cast<std::int64_t>(u));
    }
    Value v;
    v.kind = Kind::UInt;
    v.uint_value = u;
    return v;
}

Value Value::from_float(double d) {
    Value v;
    v.kind = Kind::Float;
    v.float_value = d;
    // text holds the same shortest spelling that write_float prints; operator== ignores it.
    v.text = nlohmann::json(d).dump();
    return v;
}

Value Value::from_string(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

Value Value::array(std::vector<Value> items) {
    Value v;
    v.kind = Kind::Array;
    v.items = std::move(items);
    return v;
}

Value Value::object(std::vector<Member> members) {
    Value v;
    v.kind = Kind::Object;
    v.members = std::move(members);
    return v;
}

// Searches from the back, so with a repeated key the last occurrence wins: {"a":1,"a":2} finds 2.
// A value that is not an object finds nothing.
const Value* Value::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

Value& Value::set(std::string key, Value v) {
    // A default-constructed value becomes an empty object, so `Value v; v.set(...)` works.
    if (kind == Kind::Null) kind = Kind::Object;
    if (kind != Kind::Object) panic("json::Value::set on a value that is not an object");
    // Appends without looking for an existing key, so setting a present key adds a second member,
    // which find then returns.
    members.emplace_back(std::move(key), std::move(v));
    return members.back().second;
}

bool Value::operator==(const Value& other) const {
    // Kinds must match first, so Int 5 and Float 5.0 are unequal; objects compare member by member
    // in order, so the same members in another order differ.
    if (kind != other.kind) return false;
    switch (kind) {
        case Kind::Null:
            return true;
        case Kind::Bool:
            return boolean == other.boolean;
        case Kind::Int:
            return int_value == other.int_value;
        case Kind::UInt:
            return uint_value == other.uint_value;
        case Kind::BigInt:
            return text == other.text;
        // The text is how the number was spelled, not part of its value: 5.0 == 5e0.
        case Kind::Float:
            return float_value == other.float_value;
        case Kind::String:
            return text == other.text;
        case Kind::Array:
            return items == other.items;
        case Kind::Object:
            return members == other.members;
    }
    return false;
}

namespace {

// Four hex digits, as in a JSON unicode escape; nothing when one is not a hex digit.
std::optional<unsigned> read_hex4(std::string_view digits) {
    // Accepts any number of digits, and callers pass exactly four; for example, "00e9" gives 0xE9,
    // that is 233.
    unsigned code = 0;
    for (char c : digits) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        code = code * 16 + static_cast<unsigned>(d);
    }
    return code;
}

// Values are freed and written recursively; a bound on nesting keeps a hostile
// document from overflowing the stack.
constexpr std::size_t max_depth = 512;

// Builds a Value tree from parser events; containers are filled in place, so
// member order and repeated keys stay as the document has them.
class Builder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    // Each handler returns false to abort sax_parse; the events arrive in document order.
    bool null() { return add(Value{}); }
    bool boolean(bool b) { return add(Value::from_bool(b)); }
    bool number_integer(number_integer_t i) { return add(Value::from_int(i)); }
    bool number_unsigned(number_unsigned_t u) { return add(Value::from_uint(u)); }
    bool number_float(number_float_t d, const string_t& raw) {
        Value v;
        // The parser hands integers beyond 64 bits over as floats; what was
        // written decides the kind.
        v.kind = raw.find_first_of(".eE") == string_t::npos ? Kind::BigInt : Kind::Float;
        v.float_value = d;
        v.text = raw;
        return add(std::move(v));
    }
    bool string(string_t& s) { return add(Value::from_string(std::move(s))); }
    bool binary(binary_t&) { return false; }  // never produced by the text reader

    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(string_t& k) {
        // Only directly inside the root object (stack size 1) does the stop key end the parse.
        // Returning false aborts sax_parse, and stopped_ tells run_parser to keep the tree built
        // so far rather than report an error.
        if (stop_key_ && stack_.size() == 1 && k == *stop_key_) {
            stopped_ = true;
            return false;
        }
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }

    // Keeps the library's message, which carries the byte position, as the error text run_parser
    // returns.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        return false;
    }

    Value root;
    std::string error_;
    std::optional<std::string_view> stop_key_;  // a top-level key where reading stops
    bool stopped_ = false;

private:
    // With an empty stack the value becomes the root; inside an array it is appended; inside an
    // object it is paired with the last key read, and key_ is cleared for the next one.
    Value* add(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Value& top = *stack_.back();
        if (top.kind == Kind::Array) {
            top.items.push_back(std::move(v));
            return &top.items.back();
        }
        top.members.emplace_back(std::move(key_), std::move(v));
        key_.clear();
        return &top.members.back().second;
    }
    // Pointers on the stack stay valid: only the innermost container grows.
    bool open(Value v) {
        // Checked before pushing, so at most 512 containers are open at once; the 513th nested
        // opener fails with this message.
        if (stack_.size() >= max_depth) {
            error_ = "nesting deeper than " + std::to_string(max_depth) + " levels";
            return false;
        }
        // add returns a pointer into the parent's vector. That pointer stays valid because only
        // the innermost container gets new elements, and this new container is the innermost one
        // until it closes.
        stack_.push_back(add(std::move(v)));
        return true;
    }
    bool close() {
        // The parser calls this only after a matching open, so the stack has an entry to remove.
        stack_.pop_back();
        return true;
    }

    std::vector<Value*> stack_;
    std::string key_;
};

// The common case read directly: a linear pass that builds the tree in place,
// with no token buffers. It gives up (nullopt) on anything unusual (an error,
// a lone surrogate, an integer beyond 64 bits, a number the C library reads
// differently, deep nesting), and the full reader above then decides, so
// values and error texts stay the same.
class FastReader {
public:
    explicit FastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // White space is allowed around the single value, but any other byte after it fails, so "1 2"
    // gives nullopt.
    std::optional<Value> document() {
        Value root;
        skip_space();
        if (!value(root, 0)) return std::nullopt;
        skip_space();
        if (p_ != end_) return std::nullopt;
        return root;
    }

private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // Depth counts containers: object and array receive depth+1 and pass it on to their children,
    // so the root container is depth 1. The limit therefore matches Builder's 512.
    bool value(Value& out, std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"':
                out.kind = Kind::String;
                return string(out.text);
            case 't':
                out.kind = Kind::Bool;
                out.boolean = true;
                return literal("true");
            case 'f':
                out.kind = Kind::Bool;
                return literal("false");
            case 'n':
                // out keeps its default kind Null; only the bytes are checked.
                return literal("null");
            default:
                // Anything else, stray letters included, goes to number, which rejects whatever
                // does not start with '-' or a digit.
                return number(out);
        }
    }

    bool object(Value& out, std::size_t depth) {
        if (depth > max_depth) return false;
        out.kind = Kind::Object;
        ++p_;
        skip_space();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            // Keys must be strings. A trailing comma, as in {"a":1,}, fails here because the next
            // byte is '}'.
            if (p_ == end_ || *p_ != '"') return false;
            // The member is added before its key is read. On failure, document discards the whole
            // half-built tree, so no partial value is returned.
            Member& member = out.members.emplace_back();
            if (!string(member.first)) return false;
            skip_space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_space();
            if (!value(member.second, depth)) return false;
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_space();
        }
    }

    bool array(Value& out, std::size_t depth) {
        if (depth > max_depth) return false;
        out.kind = Kind::Array;
        ++p_;
        skip_space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            // A trailing comma, as in [1,], fails because value then sees ']' and number rejects
            // it.
            if (!value(out.items.emplace_back(), depth)) return false;
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return false;
            ++p_;
            skip_space();
        }
    }

    // Advances past the digits only when all four are hex.
    std::optional<unsigned> hex4() {
        if (end_ - p_ < 4) return std::nullopt;
        auto code = read_hex4(std::string_view(p_, 4));
        if (code) p_ += 4;
        return code;
    }

    // For example, U+00E9 (0xE9) lies in 0x80–0x7FF and becomes the two bytes C3 A9.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
    static std::size_t utf8_length(const char* p, const char* end) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
        const auto in = [](unsigned char c, unsigned char lo, unsigned char hi) {
            return c >= lo && c <= hi;
        };
        const std::size_t left = static_cast<std::size_t>(end - p);
        const unsigned char c = byte(0);
        // C0 and C1 could only start overlong two-byte forms, so two-byte lead bytes begin at C2.
        if (in(c, 0xC2, 0xDF)) return left >= 2 && in(byte(1), 0x80, 0xBF) ? 2 : 0;
        if (in(c, 0xE0, 0xEF)) {
            if (left < 3) return 0;
            // After E0 the second byte must be at least A0 (lower values would be overlong); after
            // ED it must be at most 9F (higher values would encode U+D800–DFFF).
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
            return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
        }
        if (in(c, 0xF0, 0xF4)) {
            if (left < 4) return 0;
            // After F0 the second byte must be at least 90 (lower values would be overlong); after
            // F4 it must be at most 8F (higher values would pass U+10FFFF). Lead bytes F5 and
            // above fall through to 0.
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
            return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
        }
        // ASCII never reaches this function; a stray continuation byte (80–BF) or a lead byte of
        // C0, C1 or F5–FF gives 0.
        return 0;
    }

    // Expects p_ to be on the opening quote, and leaves it just past the closing one.
    bool string(std::string& out) {
        ++p_;  // the opening quote
        for (;;) {
            // Plain runs are copied whole.
            const char* run = p_;
            while (p_ != end_) {
                const auto c = static_cast<unsigned char>(*p_);
                // A run stops at a quote, a backslash, a raw control byte (which JSON forbids) or
                // the first byte of a multi-byte sequence.
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::size_t n = utf8_length(p_, end_);
                if (n == 0) return false;
                out.append(p_, n);
                p_ += n;
                continue;
            }
            // An escape.
            if (end_ - p_ < 2) return false;
            const char e = p_[1];
            p_ += 2;
            // The one-letter escapes, each above the byte it stands for.
            static constexpr std::string_view letters = "\"\\/bfnrt";
            static constexpr std::string_view bytes = "\"\\/\b\f\n\r\t";
            if (const auto i = letters.find(e); i != std::string_view::npos) {
                out.push_back(bytes[i]);
                continue;
            }
            if (e != 'u') return false;
            auto code = hex4();
            if (!code) return false;
            // A low surrogate with no high surrogate before it makes this reader give up; the full
            // reader and the surrogate repair then decide.
            if (*code >= 0xDC00 && *code <= 0xDFFF) return false;
            if (*code >= 0xD800 && *code <= 0xDBFF) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                p_ += 2;
                auto low = hex4();
                if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
            }
            append_utf8(out, *code);
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Follows the JSON grammar: an optional minus, a single 0 or digits not starting with 0, then
    // an optional fraction and an optional exponent. For "01" it reads 0 and leaves the 1, which
    // then fails in the caller.
    bool number(Value& out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        bool is_float = false;
        if (p_ != end_ && *p_ == '.') {
            is_float = true;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (is_float) {
            // The full reader spells the fraction with the locale's decimal point.
            if (std::strcmp(std::localeconv()->decimal_point, ".") != 0) return false;
            double d = 0;
            const auto [end, ec] = std::from_chars(start, p_, d);
            // An out-of-range or non-finite result is left to the full reader.
            if (ec != std::errc{} || end != p_ || !std::isfinite(d)) return false;
            out.kind = Kind::Float;
            out.float_value = d;
            out.text.assign(start, p_);
            return true;
        }
        // Negative integers must fit int64; -9223372036854775809 overflows, and the full reader
        // then decides.
        if (*start == '-') {
            std::int64_t i = 0;
            const auto [end, ec] = std::from_chars(start, p_, i);
            if (ec != std::errc{} || end != p_) return false;
            out = Value::from_int(i);
            return true;
        }
        // Non-negative integers go through from_uint, so they are Int up to INT64_MAX and UInt up
        // to 2^64−1; anything larger fails here and becomes BigInt in the full reader.
        std::uint64_t u = 0;
        const auto [end, ec] = std::from_chars(start, p_, u);
        if (ec != std::errc{} || end != p_) return false;
        out = Value::from_uint(u);
        return true;
    }

    const char* p_;
    const char* end_;
};

void write_escaped(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void write_string(std::string& out, std::string_view s) {
    // Output is always valid UTF-8: stray bytes (from file names, say) become U+FFFD.
    if (utf8::valid(s)) {
        write_escaped(out, s);
    } else {
        write_escaped(out, utf8::lossy(s));
    }
}

void write_float(std::string& out, double d) {
    // Shortest form that reads back to the same double; non-finite values are null.
    out += nlohmann::json(d).dump();
}

// A negative indent means compact output, with no newline and no spaces; otherwise each line
// starts with indent × depth spaces.
void newline(std::string& out, int indent, int depth) {
    if (indent < 0) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void write(std::string& out, const Value& v, int indent, int depth) {
    switch (v.kind) {
        case Kind::Null:
            out += "null";
            return;
        case Kind::Bool:
            out += v.boolean ? "true" : "false";
            return;
        case Kind::Int:
            out += std::to_string(v.int_value);
            return;
        case Kind::UInt:
            out += std::to_string(v.uint_value);
            return;
        case Kind::BigInt:
            // BigInt prints its original digits, since no 64-bit field holds its value.
            out += v.text;
            return;
        case Kind::Float:
            write_float(out, v.float_value);
            return;
        case Kind::String:
            write_string(out, v.text);
            return;
        case Kind::Array:
            // Empty containers print as [] or {} even when indenting, so no blank line appears
            // between the brackets.
            if (v.items.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i > 0) out.push_back(',');
                newline(out, indent, depth + 1);
                write(out, v.items[i], indent, depth + 1);
            }
            newline(out, indent, depth);
            out.push_back(']');
            return;
        case Kind::Object:
            if (v.members.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            for (std::size_t i = 0; i < v.members.size(); ++i) {
                if (i > 0) out.push_back(',');
                newline(out, indent, depth + 1);
                write_string(out, v.members[i].first);
                out += indent < 0 ? ":" : ": ";
                write(out, v.members[i].second, indent, depth + 1);
            }
            newline(out, indent, depth);
            out.push_back('}');
            return;
    }
}

// A lone UTF-16 surrogate escape (JavaScript makes one when it cuts a string
// inside an emoji) becomes "\ufffd", six characters for six, so that error
// positions stay true. Nothing when the text has none.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
    const auto escape_at = [&](std::size_t i) -> std::optional<unsigned> {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
        return read_hex4(text.substr(i + 2, 4));
    };
    std::optional<std::string> out;
    bool in_string = false;
    // Tracks only whether i is inside a string; each escape is stepped over whole, so \" does not
    // end the string.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            ++i;
        } else if (c == '"') {
            in_string = false;
            ++i;
        } else if (c != '\\') {
            ++i;
        } else if (auto code = escape_at(i); code && *code >= 0xD800 && *code <= 0xDFFF) {
            const auto next = escape_at(i + 6);
            // A high surrogate followed by a low one is a proper pair and is left alone. A low
            // surrogate alone, or a high surrogate followed by anything else, is replaced.
            if (*code <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
                i += 12;  // a proper pair
                continue;
            }
            // The copy is made at the first replacement only, so text without a lone surrogate
            // returns nullopt without allocating.
            if (!out) out.emplace(text);
            out->replace(i, 6, "\\ufffd");
            i += 6;
        } else {
            i += 2;  // any other escape, including \\ and \"
        }
    }
    return out;
}

Result<Value> run_parser(std::string_view text, std::optional<std::string_view> stop_key) {
    // The parser would skip a byte-order mark and end its input at a NUL byte;
    // neither is JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("parse error at byte 1: a byte-order mark is not JSON");
    // With a stop key the NUL scan is skipped, since reading may end at that key before any NUL
    // byte is reached.
    if (!stop_key) {
        if (const auto* nul = static_cast<const char*>(std::memchr(text.data(), '\0', text.size()))) {
            return fail("parse error at byte " + std::to_string(nul - text.data() + 1) +
                        ": a NUL byte is not JSON");
        }
    }
    Builder builder;
    builder.stop_key_ = stop_key;
    const bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                              /*strict=*/true, /*ignore_comments=*/false);
    // sax_parse reports the deliberate stop at stop_key as a failure, so stopped_ is checked as
    // well, and the members read before the key are returned.
    if (ok || builder.stopped_) return std::move(builder.root);
    // The generic text covers a failure that left no message, for example an abort from a handler
    // that sets none.
    return fail(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
}

Result<Value> parse_with_repair(std::string_view text, std::optional<std::string_view> stop_key) {
    // The fast reader runs only when there is no stop key, no byte-order mark and no NUL byte,
    // because run_parser handles each of those itself.
    if (!stop_key && !text.starts_with("\xEF\xBB\xBF") && !std::memchr(text.data(), '\0', text.size())) {
        if (auto fast = FastReader(text).document()) return std::move(*fast);
    }
    auto value = run_parser(text, stop_key);
    if (value) return value;
    // Rare, so only a failed parse pays for the look.
    if (auto repaired = replace_lone_surrogates(text)) {
        // If the repaired text fails as well, the error from the original text is returned.
        if (auto again = run_parser(*repaired, stop_key)) return again;
    }
    return value;
}

}  // namespace

Result<Value> parse(std::string_view text, std::size_t max_bytes) {
    // The size check comes first, so oversized text is refused before any reading.
    if (text.size() > max_bytes) {
        return fail("the JSON text is larger than " + std::to_string(max_bytes) + " bytes");
    }
    return parse_with_repair(text, std::nullopt);
}

// No size limit applies here, and reading ends at the first top-level stop_key, keeping only the
// members before it.
Result<Value> parse_head(std::string_view text, std::string_view stop_key) {
    return parse_with_repair(text, stop_key);
}

std::string pretty(const Value& v) {
    std::string out;
    // An indent of 2 puts each member and item on its own line, two spaces deeper per level.
    write(out, v, 2, 0);
    return out;
}

std::string compact(const Value& v) {
    std::string out;
    // No white space at all, for example {"a":[1,2]}.
    write(out, v, -1, 0);
    return out;
}

// A single JSON string literal, with invalid UTF-8 replaced as write_string does.
std::string quote(std::string_view s) {
    std::string out;
    write_string(out, s);
    return out;
}

}  // namespace base::json
