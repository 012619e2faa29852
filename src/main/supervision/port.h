#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/url.h"

namespace supervision {

// The server's first stdout line as a TCP port: after Unicode white space is
// trimmed, an optional "+" and ASCII digits with a value from 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view line);

// "http://127.0.0.1:<port>/?since_launch=<ms>", with whole milliseconds of
// `elapsed` (the default port 80 is left out, as a URL serialises it).
std::string app_url(std::uint16_t port, std::chrono::nanoseconds elapsed);

using host::with_query;

}  // namespace supervision
