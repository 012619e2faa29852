/*
 * Reads the server's port line and builds the loopback URL the window opens, carrying the time
 * since launch.
 */
#include "main/supervision/port.h"

#include "base/panic.h"
#include "base/utf8.h"

namespace supervision {

std::optional<std::uint16_t> parse_port(std::string_view line) {
    std::string_view s = base::utf8::trim(line);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // The value is checked after each digit, so it stays at most 655359 and the uint32 cannot
        // wrap; "65536" fails at its last digit.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Leading zeros are fine, so only the value can overflow.
        if (value > 65535) return std::nullopt;
    }
    // Zero, "0000" included, is rejected because no server listens on port 0.
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string app_url(std::uint16_t port, std::chrono::nanoseconds elapsed) {
    if (elapsed.count() < 0) base::panic("a valid URL");
    // duration_cast truncates, so 1.9 ms gives since_launch=1.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::string url = "http://127.0.0.1";
    if (port != 80) url += ":" + std::to_string(port);
    url += "/?since_launch=" + std::to_string(ms);
    return url;
}

}  // namespace supervision
