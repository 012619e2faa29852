#pragma once

// The updater facility's settings, built from the configuration's
// plugins.updater section.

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

struct Settings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of a minisign public-key file
    bool require_signed_version = false;
    Headers headers;              // none are configured
    std::string current_version;  // canonical
    Timeouts timeouts;
    // A trust-anchor file used in place of the system's CA store; only a test
    // build of the configuration sets it. Verification itself is never off.
    std::optional<std::filesystem::path> ca_file;
    std::string user_agent = "talvenix-updater/1.0";

    // From the `updater` object: endpoints (array of strings), pubkey (string),
    // requireSignedVersion (bool, optional), caFile (string, optional).
    static base::Result<Settings> from_json(const base::json::Value& updater,
                                            std::string_view current_version);
};

// Replaces the template variables in an endpoint URL, percent-encoded forms
// first, then the plain ones.
std::string substitute_url(std::string_view endpoint, std::string_view current_version);

// Percent-encodes control bytes, DEL, "+" and every byte of 0x80 or above.
std::string percent_encode_version(std::string_view version);

}  // namespace update
