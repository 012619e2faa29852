#pragma once

// A small HTTPS GET client on libcurl. Certificates and host names are always
// verified; only https URLs are fetched, redirects included. Bodies are asked
// for and taken in the identity encoding only and never decoded: what is
// signed is the bytes as published, and a compressed body cannot grow.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "update/check_error.h"
#include "update/update_info.h"

namespace update {

struct HttpRequest {
    std::string url;
    Headers headers;  // sent as given
    std::string user_agent;
    Timeouts timeouts;
    std::optional<std::filesystem::path> ca_file;  // in place of the system store
};

struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;  // empty when the status is outside 200 to 299
};

// Takes each body chunk of an answer in 200 to 299; an error stops the
// transfer and becomes its result, as it stands.
using BodySink = std::function<base::Result<void>(std::span<const std::uint8_t>)>;

// The answer's status; a body outside 200 to 299 is not read. Other errors are
// the client's message, naming the URL.
base::Result<long> http_get(const HttpRequest& request, const BodySink& sink);

// The body in memory, at most `limit` bytes; a longer one fails with `too_large`
// (CheckError::Kind::TooLarge).
CheckResult<HttpResponse> http_get(const HttpRequest& request, std::size_t limit,
                                   const std::string& too_large);

// Standard reason phrase, or "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace update
