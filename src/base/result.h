#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

// A recoverable failure; `text` is what the user or the log shows.
struct Error {
    std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace base
