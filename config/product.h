#pragma once

// The product's identity and the addresses it publishes. The web domain, the
// release host and the support address live here and nowhere else in code
// (the launch page spells the download address out; a test keeps it equal).

#include <string_view>

namespace config {

inline constexpr std::string_view product_name = "talvenix";
inline constexpr std::string_view version = "1.6.1";
inline constexpr std::string_view identifier = "app.talvenix";
inline constexpr std::string_view description = "talvenix desktop shell";

inline constexpr std::string_view web_domain = "talvenix.example";
inline constexpr std::string_view release_host = "releases.talvenix.example";
inline constexpr std::string_view support_email = "support@talvenix.example";

inline constexpr std::string_view download_page = "https://talvenix.example/download";
inline constexpr std::string_view update_endpoint = "https://releases.talvenix.example/releases/latest.json";

// Base64 of a minisign public-key file (comment line and key line). The
// secret half signs releases and is kept outside the repository.
inline constexpr std::string_view update_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDZFNEIzRUIwNDdGNzU2QjkKUldTNVZ2ZEhzRDVMYnMv"
    "dDdJQS9VSUtoZ2FMcE9MT25GaGZsT0tXZVo2RllSR0ZZdmNpejJjWVMK";

}  // namespace config
