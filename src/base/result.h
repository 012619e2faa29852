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

// The value of a Result, or return its error from the calling function:
//   WebWindow* w = TRY(find(label));
// A GNU statement expression (GCC and Clang); __extension__ keeps -Wpedantic quiet.
#define TRY(...)                                                                  \
    __extension__({                                                               \
        auto try_result_ = (__VA_ARGS__);                                         \
        if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                                           \
    })
