#pragma once

// Semantic Versioning 2.0.0 texts and the order that decides "newer".

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // identifiers after "-"
    std::vector<std::string> build;  // identifiers after "+"

    // Parses major.minor.patch[-pre][+build]; no leading "v" and no blanks.
    static base::Result<Version> parse(std::string_view text);
    // The same after dropping any number of leading "v" characters.
    static base::Result<Version> parse_lenient(std::string_view text);

    std::string to_string() const;

    // Pre-release decides before build metadata; build metadata decides only
    // when everything else is equal.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

std::string_view strip_leading_v(std::string_view text);

}  // namespace update
