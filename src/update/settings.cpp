/*
 * Builds the updater's settings: the platform words of this build, endpoint URLs with their
 * template variables filled in, a Config read from a JSON object with each field's type checked,
 * and the per-check Settings that add the running version in canonical form. Config::from_json
 * stops at the first field of the wrong type and leaves absent fields, and null ones other than
 * pubkey, at their defaults.
 */
#include "update/settings.h"

#include "base/text.h"
#include "update/version.h"

namespace update {

std::string_view target_word() { return "linux"; }

// Chosen at compile time: a build for any other architecture fails to compile rather than sending
// a wrong word in the URL.
std::string_view arch_word() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
#error "unknown architecture for the updater's platform key"
#endif
}

namespace {

// Each replacement is searched for again from just past the inserted text, so a `to` that itself
// contains `from` is not rescanned and cannot loop forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

std::string percent_encode_version(std::string_view version) { return base::percent_encode(version, "+"); }

std::string substitute_url(std::string_view endpoint, std::string_view current_version) {
    const std::string version = percent_encode_version(current_version);
    std::string url(endpoint);
    // Every row runs over the whole URL in turn, so text put in by an earlier row is searched by
    // later rows; the %7B/%7D rows cover an endpoint whose braces were already percent-encoded,
    // and both spellings get the same value.
    const std::pair<std::string_view, std::string_view> table[] = {
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", target_word()},
        {"%7B%7Barch%7D%7D", arch_word()},
        {"%7B%7Bbundle_type%7D%7D", bundle_type},
        {"{{current_version}}", version},
        {"{{target}}", target_word()},
        {"{{arch}}", arch_word()},
        {"{{bundle_type}}", bundle_type},
    };
    for (const auto& [from, to] : table) replace_all(url, from, to);
    return url;
}

// The version is stored as the parsed Version's string form rather than as given, so later
// comparisons and URLs use one spelling; headers, timeouts and user_agent keep their defaults.
base::Result<Settings> Settings::from(const Config& config, std::string_view current_version) {
    auto version = Version::parse_lenient(current_version);
    if (!version) return base::fail("the running version is not a semantic version: " + version.error().text);
    Settings s;
    // Slice assignment copies only the Config part into the new Settings.
    static_cast<Config&>(s) = config;
    s.current_version = version->to_string();
    return s;
}

base::Result<Config> Config::from_json(const base::json::Value& updater) {
    using base::json::Kind;
    if (!updater.is_object()) return base::fail("plugins.updater is not an object");
    Config c;
    if (const auto* endpoints = updater.find("endpoints"); endpoints && !endpoints->is_null()) {
        if (!endpoints->is_array()) return base::fail("plugins.updater.endpoints is not a list");
        for (const auto& e : endpoints->items) {
            if (!e.is_string())
                return base::fail("plugins.updater.endpoints holds a value that is not a string");
            c.endpoints.push_back(e.text);
        }
    }
    // Only presence is tested before the string check, so a null pubkey is rejected, while an
    // absent one stays blank.
    if (const auto* pubkey = updater.find("pubkey")) {
        if (!pubkey->is_string()) return base::fail("plugins.updater.pubkey is not a string");
        c.pubkey = pubkey->text;
    }
    if (const auto* require = updater.find("requireSignedVersion"); require && !require->is_null()) {
        // The kind is compared directly, so a string "true" or a number fails instead of being
        // read as a bool.
        if (require->kind != Kind::Bool)
            return base::fail("plugins.updater.requireSignedVersion is not a bool");
        c.require_signed_version = require->boolean;
    }
    if (const auto* ca = updater.find("caFile"); ca && !ca->is_null()) {
        if (!ca->is_string()) return base::fail("plugins.updater.caFile is not a string");
        c.ca_file = ca->text;
    }
    return c;
}

}  // namespace update
