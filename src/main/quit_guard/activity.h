#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quit_guard {

// One piece of work that a quit would stop.
struct Stopping {
    std::string kind;
    std::optional<std::string> session;  // read, not used
};

// The server's answer to GET /api/activity.
struct Activity {
    std::vector<Stopping> stopping;
};

// An HTTP answer: status line with a second word of exactly "200", headers,
// "\r\n\r\n", then one JSON value that reads as an Activity (object or array
// form; a repeated key, a missing key or a wrong type make it unreadable).
std::optional<Activity> parse_activity(std::string_view answer);

// The dialog lines for the activity, in the fixed table order, each at most once.
std::vector<std::string> quit_reasons(const Activity& activity);

}  // namespace quit_guard
