#pragma once

// How a catalogue check fails. Two kinds are answered differently from the
// rest: a catalogue without an entry for this system means nothing newer,
// without a line in the log, and a catalogue larger than its reader allows
// ends the check instead of passing on to the next endpoint.

#include <expected>
#include <string>
#include <utility>

#include "base/result.h"

namespace update {

struct CheckError {
    enum class Kind { Other, PlatformNotFound, TooLarge };

    // Every other failure of the check's steps passes on as it stands, so
    // that TRY carries a base::Error out of a check.
    CheckError(base::Error error) : text(std::move(error.text)) {}
    CheckError(Kind k, std::string t) : text(std::move(t)), kind(k) {}

    std::string text;
    Kind kind = Kind::Other;
};

template <class T>
using CheckResult = std::expected<T, CheckError>;

}  // namespace update
