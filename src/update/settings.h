#pragma once

// The updater's settings: those the configuration compiles in, and those of
// one check, which add the running version and the request limits.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "update/update_info.h"

namespace update {

// Platform words of this build.
std::string_view target_word();  // "linux"
std::string_view arch_word();    // "x86_64", "aarch64", ...
inline constexpr std::string_view bundle_type = "app";

// What the configuration gives the updater.
struct Config {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of a minisign public-key file; blank: no update check
    bool require_signed_version = false;
    // A trust-anchor file used in place of the system's CA store; only a test
    // build of the configuration sets it. Verification itself is never off.
    std::optional<std::filesystem::path> ca_file;

    // The same settings written as a JSON object, as a test build takes them:
    // endpoints (array of strings), pubkey (string), requireSignedVersion
    // (bool, optional), caFile (string, optional).
    static base::Result<Config> from_json(const base::json::Value& updater);
};

// The settings of one check: the configured ones and what the check adds.
struct Settings : Config {
    Headers headers;              // none are configured
    std::string current_version;  // canonical
    Timeouts timeouts;
    std::string user_agent = "talvenix-updater/1.0";

    // For the shell running `current_version`, which must be a semantic
    // version.
    static base::Result<Settings> from(const Config& config, std::string_view current_version);
};

// Replaces the template variables in an endpoint URL, percent-encoded forms
// first, then the plain ones.
std::string substitute_url(std::string_view endpoint, std::string_view current_version);

// Percent-encodes control bytes, DEL, "+" and every byte of 0x80 or above.
std::string percent_encode_version(std::string_view version);

}  // namespace update
