/*
 * Reads and checks the update server's release catalogue and picks the download for this platform.
 * Catalog::read accepts either a `platforms` map of entries keyed by platform name or top-level
 * `url` and `signature` fields, and checks the version, an optional RFC 3339 `pub_date` and each
 * URL through libcurl's URL parser loaded by load_curl. Error texts name the field and the JSON
 * kind found. platform_keys lists the keys to try, most specific first, and choose_entry takes the
 * first one present or reports PlatformNotFound.
 */
#include "update/catalog.h"

#include <memory>

#include "update/lib_curl.h"
#include "update/settings.h"

namespace update {

namespace {

using base::json::Kind;
using base::json::Value;

// Describes a value's kind for error texts; all four number kinds read "number", and a string
// includes its quoted text.
std::string kind_name(const Value& v) {
    switch (v.kind) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return v.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Int:
        case Kind::UInt:
        case Kind::BigInt:
        case Kind::Float:
            return "number";
        case Kind::String:
            return "string " + base::json::quote(v.text);
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    // Reached only for a kind outside the listed enumerators.
    return "value";
}

// Missing and wrong type give distinct texts: {"url": 5} gives "invalid type for `url`: number,
// expected a string".
base::Result<std::string> required_string(const Value& obj, std::string_view name) {
    const Value* v = obj.find(name);
    if (!v) return base::fail("missing field `" + std::string(name) + "`");
    if (!v->is_string())
        return base::fail("invalid type for `" + std::string(name) + "`: " + kind_name(*v) +
                          ", expected a string");
    return v->text;
}

// Null counts as absent.
base::Result<std::optional<std::string>> optional_string(const Value& obj, std::string_view name) {
    const Value* v = obj.find(name);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string())
        return base::fail("invalid type for `" + std::string(name) + "`: " + kind_name(*v) +
                          ", expected a string");
    return std::optional<std::string>(v->text);
}

// Missing or mistyped fields are prefixed "in `platforms.KEY`: ", but URL errors name only `url`.
// The URL is checked before the signature is read, so a bad URL is reported even when the
// signature is missing too.
base::Result<PlatformEntry> read_entry(const std::string& key, const Value& v) {
    if (!v.is_object())
        return base::fail("invalid type for `platforms." + key + "`: " + kind_name(v) + ", expected a map");
    PlatformEntry e;
    auto url = required_string(v, "url");
    if (!url) return base::fail("in `platforms." + key + "`: " + url.error().text);
    if (auto ok = check_absolute_url(*url); !ok)
        return base::fail("invalid value for `url`: " + ok.error().text);
    auto sig = required_string(v, "signature");
    if (!sig) return base::fail("in `platforms." + key + "`: " + sig.error().text);
    e.url = std::move(*url);
    e.signature = std::move(*sig);
    return e;
}

// The bounds check comes first, so short input gives false rather than a read past the end.
bool digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Does no checking; each call follows a digits check of the same span, and at most four digits
// always fit in an int.
int number(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

}  // namespace

// Checks shape and ranges only; no value is returned. Date and time sit at fixed offsets 0 to 18.
base::Result<void> check_rfc3339(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
    auto expect = [&](std::size_t at, char c) { return at < s.size() && s[at] == c; };
    // The shortest valid form is the 19 fixed characters plus a one-letter "Z".
    if (s.size() < 20) return base::fail("premature end of input");
    if (!digits(s, 0, 4) || !expect(4, '-') || !digits(s, 5, 2) || !expect(7, '-') || !digits(s, 8, 2))
        return base::fail("input contains invalid characters");
    // The date and time may be joined by "T", "t" or a space.
    if (!(expect(10, 'T') || expect(10, 't') || expect(10, ' ')))
        return base::fail("input contains invalid characters");
    if (!digits(s, 11, 2) || !expect(13, ':') || !digits(s, 14, 2) || !expect(16, ':') || !digits(s, 17, 2))
        return base::fail("input contains invalid characters");
    int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
    int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
    static constexpr int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return base::fail("input is out of range");
    // Gregorian leap rule: year 1900 allows February 28 days, year 2000 allows 29.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int max_day = days_in[month - 1] + (month == 2 && leap ? 1 : 0);
    // Second 60 is accepted for a leap second; digits already excludes negative values.
    if (day < 1 || day > max_day || hour > 23 || minute > 59 || second > 60)
        return base::fail("input is out of range");
    std::size_t at = 19;
    // A fraction needs at least one digit and may have any number.
    if (expect(at, '.')) {
        std::size_t start = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at == start) return base::fail("input contains invalid characters");
    }
    // The zone must follow the seconds or fraction; text ending right there is premature.
    if (at >= s.size()) return base::fail("premature end of input");
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        // An offset is "+HH:MM" or "-HH:MM": fewer than six characters left means premature end,
        // else the characters are wrong.
        if (!digits(s, at + 1, 2) || !expect(at + 3, ':') || !digits(s, at + 4, 2))
            return at + 6 > s.size() ? base::fail("premature end of input")
                                     : base::fail("input contains invalid characters");
        if (number(s, at + 1, 2) > 23 || number(s, at + 4, 2) > 59)
            return base::fail("input is out of range");
        at += 6;
    } else {
        return base::fail("input contains invalid characters");
    }
    // Anything after the zone fails.
    if (at != s.size()) return base::fail("trailing input");
    return {};
}

// No default-scheme flag is passed, so text without a scheme fails; CURLU_NON_SUPPORT_SCHEME lets
// schemes curl cannot fetch pass, so only the syntax is judged.
base::Result<void> check_absolute_url(std::string_view text) {
    // When libcurl cannot be loaded no URL passes.
    const CurlApi& curl = *TRY(load_curl());
    // The handle is freed by url_cleanup on every return path.
    std::unique_ptr<CURLU, decltype(curl.url_cleanup)> u(curl.url(), curl.url_cleanup);
    if (!u) return base::fail("out of memory");
    const std::string copy(text);
    // Copied because the view need not end in a null byte, which c_str guarantees.
    CURLUcode rc = curl.url_set(u.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return base::fail(curl.url_strerror(rc));
    return {};
}

bool is_https_url(std::string_view text) {
    // Without the URL parser nothing can be shown to be https.
    auto loaded = load_curl();
    if (!loaded) return false;
    const CurlApi& curl = **loaded;
    std::unique_ptr<CURLU, decltype(curl.url_cleanup)> u(curl.url(), curl.url_cleanup);
    const std::string copy(text);
    if (!u || curl.url_set(u.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    // The scheme string is curl's allocation and is freed with curl.free after comparing.
    if (curl.url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    const bool https = std::string_view(scheme) == "https";
    curl.free(scheme);
    return https;
}

// Fails on the first bad field, in this order: version, notes, pub_date, then the download fields.
base::Result<Catalog> Catalog::read(const Value& json) {
    if (!json.is_object())
        return base::fail("invalid type: " + kind_name(json) + ", expected the release catalogue object");
    Catalog c;

    const bool has_version = json.find("version") != nullptr;
    const bool has_name = json.find("name") != nullptr;
    // "version" and "name" are aliases: either alone is read, and both together are an error.
    if (has_version && has_name) return base::fail("duplicate field `version` (also given as `name`)");
    const std::string_view version_key = has_name ? "name" : "version";
    const std::string version_text = TRY(required_string(json, version_key));
    c.version = TRY(Version::parse_lenient(version_text));
    c.notes = TRY(optional_string(json, "notes"));

    std::optional<std::string> pub_date = TRY(optional_string(json, "pub_date"));
    if (pub_date) {
        if (auto ok = check_rfc3339(*pub_date); !ok)
            return base::fail("invalid value for `pub_date`: " + ok.error().text);
    }
    c.pub_date = std::move(pub_date);

    // A missing or null `platforms` selects the flat form below.
    if (const Value* platforms = json.find("platforms"); platforms && !platforms->is_null()) {
        if (!platforms->is_object())
            return base::fail("invalid type for `platforms`: " + kind_name(*platforms) + ", expected a map");
        // A key's last occurrence counts; an earlier value is never read, so
        // it cannot fail the catalogue either.
        std::map<std::string_view, const Value*> last;
        // Keys are views into the JSON members, valid while `json` lives. For {"a": 1, "a": {...}}
        // the map points at the second value, so the first is skipped below and its wrong type
        // never reported.
        for (const auto& [key, value] : platforms->members) last[key] = &value;
        std::map<std::string, PlatformEntry> entries;
        for (const auto& [key, value] : platforms->members) {
            if (last[key] != &value) continue;
            // entries is a std::map, so platforms come out sorted by key whatever the input order.
            entries[key] = TRY(read_entry(key, value));
        }
        c.platforms = std::move(entries);
    } else {
        std::optional<std::string> url = TRY(optional_string(json, "url"));
        std::optional<std::string> sig = TRY(optional_string(json, "signature"));
        // Both fields are read as optional so that null counts as unset, but the flat form needs
        // both.
        if (!url) return base::fail("the `url` field was not set on the updater response");
        if (!sig) return base::fail("the `signature` field was not set on the updater response");
        if (auto ok = check_absolute_url(*url); !ok)
            return base::fail("invalid value for `url`: " + ok.error().text);
        c.url = std::move(url);
        c.signature = std::move(sig);
    }
    return c;
}

std::vector<std::string> platform_keys() {
    // For target T, arch A and bundle type B this gives "T-A-B", then "T-A".
    const std::string base = std::string(target_word()) + "-" + std::string(arch_word());
    return {base + "-" + std::string(bundle_type), base};
}

// Expects a catalogue from Catalog::read: without `platforms`, read has already ensured url and
// signature are set, which the dereferences here rely on.
CheckResult<PlatformEntry> choose_entry(const Catalog& catalog, const std::vector<std::string>& keys) {
    PlatformEntry chosen;
    if (!catalog.platforms) {
        chosen = PlatformEntry{*catalog.url, *catalog.signature};
    } else {
        const PlatformEntry* found = nullptr;
        // The key order decides, not the map's order; the first key found wins.
        for (const auto& key : keys) {
            auto it = catalog.platforms->find(key);
            if (it != catalog.platforms->end()) {
                found = &it->second;
                break;
            }
        }
        if (!found) {
            std::string text;
            if (keys.size() == 1) {
                text = "the platform `" + keys[0] + "` was not found in the response `platforms` object";
            } else {
                std::string list = "[";
                // For keys "x" and "y" the list reads ["x", "y"].
                for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
                list += "]";
                text = "None of the fallback platforms `" + list +
                       "` were found in the response `platforms` object";
            }
            return std::unexpected(CheckError(CheckError::Kind::PlatformNotFound, std::move(text)));
        }
        chosen = *found;
    }
    return chosen;
}

}  // namespace update
