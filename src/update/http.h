#pragma once

// A small HTTPS GET client on libcurl. Certificates and host names are always
// verified; only https URLs are fetched, redirects included.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "update/update_info.h"

namespace update {

struct HttpRequest {
    std::string url;
    Headers headers;  // sent as given
    std::string user_agent;
    Timeouts timeouts;
    std::optional<std::filesystem::path> ca_file;  // in place of the system store
    // Each received body chunk, with the announced Content-Length when it is
    // a decimal number.
    std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk;
};

struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;  // empty when the status is outside 200 to 299
};

// The error is the client's message, naming the URL.
base::Result<HttpResponse> http_get(const HttpRequest& request);

// Standard reason phrase, or "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace update
