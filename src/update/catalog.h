#pragma once

// The release catalogue: reading it, choosing this platform's entry and
// deciding whether it offers a newer version.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "update/check_error.h"
#include "update/version.h"

namespace update {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct Catalog {
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<std::string> url;        // top level, used only without platforms
    std::optional<std::string> signature;  // top level, used only without platforms

    static base::Result<Catalog> read(const base::json::Value& json);
};

// The keys tried on this system, in order: <target>-<arch>-app, <target>-<arch>.
std::vector<std::string> platform_keys();

// The entry for this platform; a missing one fails with
// CheckError::Kind::PlatformNotFound.
CheckResult<PlatformEntry> choose_entry(const Catalog& catalog, const std::vector<std::string>& keys);

// Checks an RFC 3339 date-time with offset; the error is the reader's message.
base::Result<void> check_rfc3339(std::string_view text);

// Absolute URL test; the error is the URL parser's message.
base::Result<void> check_absolute_url(std::string_view text);
bool is_https_url(std::string_view text);

}  // namespace update
