/*
 * Parses version text of the form major.minor.patch[-pre][+build], prints it back, and orders two
 * versions. Parsing first cuts off everything after the first '+' as build metadata. It then cuts
 * everything after the first '-' in what remains as the pre-release. The core must hold exactly
 * three dot-separated numbers, and the two tails are split at dots into checked identifier lists.
 * to_string joins the same fields in the same layout, and the ordering walks the numbers, then the
 * pre-release list, then the build list.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

namespace update {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Checks run in a fixed order, so an empty part reports end of input and a part with a letter
// reports a bad character before any range check. A leading zero is refused, but a lone "0"
// passes.
base::Result<std::uint64_t> numeric_part(std::string_view s, std::string_view what) {
    if (s.empty())
        return base::fail("unexpected end of input while parsing " + std::string(what) + " version number");
    if (!all_digits(s)) return base::fail("unexpected character in " + std::string(what) + " version number");
    if (s.size() > 1 && s[0] == '0')
        return base::fail("invalid leading zero in " + std::string(what) + " version number");
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports out of range for anything above 18446744073709551615. The end check is a
    // second guard, since all_digits has already refused every other character.
    if (ec != std::errc() || end != s.data() + s.size())
        return base::fail("value of " + std::string(what) + " version number exceeds u64::MAX");
    return v;
}

// Splits at every dot and keeps the pieces in order. An empty piece anywhere fails, including the
// empty tails of "1.0.0-", "1.0.0-a..b" or "1.0.0+a.". Leading zeros are refused only for
// all-digit pre-release pieces, so build metadata may hold "007".
base::Result<std::vector<std::string>> identifiers(std::string_view s, bool pre) {
    const std::string what = pre ? "pre-release identifier" : "build metadata";
    std::vector<std::string> out;
    if (s.empty()) return base::fail("empty identifier segment in " + what);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view id =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return base::fail("empty identifier segment in " + what);
        if (!std::all_of(id.begin(), id.end(), identifier_char))
            return base::fail("unexpected character in " + what);
        if (pre && id.size() > 1 && id[0] == '0' && all_digits(id))
            return base::fail("invalid leading zero in pre-release identifier");
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// Digits-only identifiers compare as numbers and sort before the others.
std::strong_ordering compare_pre_identifier(const std::string& a, const std::string& b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // The parser refuses leading zeros here, so a longer digit string is the larger number:
        // "9" < "10" by length, and equal lengths compare character by character.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    // Identifiers that are not all digits compare by byte, so "Beta" < "alpha" because uppercase
    // letters come first.
    return a.compare(b) <=> 0;
}

// As above, but numbers may carry leading zeros: equal values order by the
// count of leading zeros, fewer first.
std::strong_ordering compare_build_identifier(const std::string& a, const std::string& b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        std::string_view as = a, bs = b;
        // An all-zero string such as "000" has no non-zero character, so npos is clamped to its
        // size and it strips to empty. Example: "007" vs "7" gives az = 2, bz = 0, equal stripped
        // values, so "7" < "007".
        std::size_t az = std::min(as.find_first_not_of('0'), as.size());
        std::size_t bz = std::min(bs.find_first_not_of('0'), bs.size());
        as.remove_prefix(az);
        bs.remove_prefix(bz);
        if (as.size() != bs.size()) return as.size() <=> bs.size();
        if (auto c = as.compare(bs) <=> 0; c != 0) return c;
        return az <=> bz;
    }
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

template <class Cmp>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   Cmp cmp) {
    // The first differing identifier decides. When one list is a prefix of the other, the shorter
    // one is less: ["alpha"] < ["alpha", "1"], and an empty list is less than any non-empty one.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = cmp(a[i], b[i]); c != 0) return c;
    return a.size() <=> b.size();
}

}  // namespace

std::string_view strip_leading_v(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

base::Result<Version> Version::parse(std::string_view text) {
    if (text.empty()) return base::fail("empty string, expected a semver version");
    std::string_view core = text;
    std::string_view pre, build;
    bool has_pre = false, has_build = false;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    // The '-' search runs only on text before any '+', so a '-' inside build metadata stays there.
    // Only the first '-' splits, so "1.0.0-a-b" has the pre-release "a-b".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }
    Version v;
    std::string_view parts[3];
    const char* names[3] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if (i < 2) {
            if (dot == std::string_view::npos) {
                // The part that is present is validated first, so "x" reports a bad major number
                // while "1" reports a missing minor and "1.2" a missing patch.
                TRY(numeric_part(core, names[i]));
                return base::fail("unexpected end of input while parsing " + std::string(names[i + 1]) +
                                  " version number");
            }
            parts[i] = core.substr(0, dot);
            core = core.substr(dot + 1);
        } else {
            if (dot != std::string_view::npos)
                return base::fail("unexpected character '.' after patch version number");
            parts[i] = core;
        }
        (i == 0 ? v.major : i == 1 ? v.minor : v.patch) = TRY(numeric_part(parts[i], names[i]));
    }
    if (has_pre) {
        v.pre = TRY(identifiers(pre, true));
    }
    if (has_build) {
        v.build = TRY(identifiers(build, false));
    }
    return v;
}

base::Result<Version> Version::parse_lenient(std::string_view text) { return parse(strip_leading_v(text)); }

std::string Version::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    auto join = [&s](char lead, const std::vector<std::string>& ids) {
        // Empty lists add nothing, so parse and to_string round-trip: "1.2.3-rc.1+b.7" prints back
        // unchanged.
        if (ids.empty()) return;
        s += lead;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i) s += '.';
            s += ids[i];
        }
    };
    join('-', pre);
    join('+', build);
    return s;
}

std::strong_ordering Version::operator<=>(const Version& o) const {
    if (auto c = major <=> o.major; c != 0) return c;
    if (auto c = minor <=> o.minor; c != 0) return c;
    if (auto c = patch <=> o.patch; c != 0) return c;
    // A release is greater than any of its pre-releases.
    if (pre.empty() != o.pre.empty())
        return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_lists(pre, o.pre, compare_pre_identifier); c != 0) return c;
    // Build metadata takes part in both ordering and equality, so 1.0.0+a and 1.0.0+b are unequal
    // even though their numbers and pre-release match.
    return compare_lists(build, o.build, compare_build_identifier);
}

}  // namespace update
