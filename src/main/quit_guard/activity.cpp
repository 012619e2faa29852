/*
 * Turns the server's HTTP answer into an Activity and the Activity into dialog lines.
 * parse_activity separates the head from the body, accepts only status 200, parses the body as
 * JSON and hands it to read_activity. read_activity takes either {"stopping": [...]} or a
 * one-element array holding that list. Each entry is either {"kind", "session"} or [kind,
 * session]. Any entry that does not read makes the whole answer unreadable.
 */
#include "main/quit_guard/activity.h"

#include <algorithm>
#include <utility>

#include "base/json.h"
#include "base/utf8.h"

namespace quit_guard {

namespace {

using base::json::Kind;
using base::json::Value;

// The outer optional is empty for a wrong type, and the inner one is empty for JSON null. So null
// gives an engaged but empty value, and 5 gives nullopt.
std::optional<std::optional<std::string>> read_session(const Value& v) {
    if (v.is_null()) return std::optional<std::string>{};
    if (v.is_string()) return std::optional<std::string>{v.text};
    return std::nullopt;
}

std::optional<Stopping> read_stopping(const Value& v) {
    if (v.is_array()) {
        if (v.items.size() != 2 || !v.items[0].is_string()) return std::nullopt;
        auto session = read_session(v.items[1]);
        if (!session) return std::nullopt;
        return Stopping{v.items[0].text, *session};
    }
    if (!v.is_object()) return std::nullopt;
    const Value* kind = nullptr;
    const Value* session = nullptr;
    for (const auto& [key, value] : v.members) {
        // Only "kind" and "session" are tracked; every other key is skipped.
        const Value** slot = key == "kind" ? &kind : key == "session" ? &session : nullptr;
        if (!slot) continue;
        if (*slot) return std::nullopt;  // a repeated key
        *slot = &value;
    }
    if (!kind || !kind->is_string()) return std::nullopt;
    // In object form a missing "session" reads like null, while the array form needs both items.
    Stopping s{kind->text, std::nullopt};
    if (session) {
        auto read = read_session(*session);
        if (!read) return std::nullopt;
        s.session = *read;
    }
    return s;
}

std::optional<Activity> read_stopping_list(const Value& v) {
    if (!v.is_array()) return std::nullopt;
    Activity a;
    for (const auto& item : v.items) {
        auto s = read_stopping(item);
        if (!s) return std::nullopt;
        a.stopping.push_back(std::move(*s));
    }
    return a;
}

std::optional<Activity> read_activity(const Value& v) {
    if (v.is_array()) {
        if (v.items.size() != 1) return std::nullopt;
        return read_stopping_list(v.items[0]);
    }
    if (!v.is_object()) return std::nullopt;
    const Value* stopping = nullptr;
    // Other keys are skipped, and a second "stopping" makes the answer unreadable.
    for (const auto& [key, value] : v.members) {
        if (key != "stopping") continue;
        if (stopping) return std::nullopt;
        stopping = &value;
    }
    if (!stopping) return std::nullopt;
    return read_stopping_list(*stopping);
}

// The table's order is the dialog's order; a kind not listed here adds no line.
constexpr std::pair<std::string_view, std::string_view> reasons[] = {
    {"copying", "Copying from the camera will be cancelled."},
    {"importing", "The import will be cancelled."},
    {"exporting", "The export will be cancelled."},
    {"setup", "Setting up talvenix will stop."},
};

}  // namespace

std::optional<Activity> parse_activity(std::string_view answer) {
    auto end_of_head = answer.find("\r\n\r\n");
    if (end_of_head == std::string_view::npos) return std::nullopt;
    std::string_view head = answer.substr(0, end_of_head);
    std::string_view body = answer.substr(end_of_head + 4);

    // When the head has no '\n', find gives npos and the whole head becomes the status line. For
    // "HTTP/1.0 200 OK", words[1] is "200".
    std::string_view status_line = head.substr(0, head.find('\n'));
    if (status_line.ends_with('\r')) status_line.remove_suffix(1);
    auto words = base::utf8::words(status_line);
    if (words.size() < 2 || words[1] != "200") return std::nullopt;

    auto value = base::json::parse(body);
    if (!value) return std::nullopt;
    return read_activity(*value);
}

std::vector<std::string> quit_reasons(const Activity& activity) {
    std::vector<std::string> lines;
    // Walks the table, not the activity, so kinds ["exporting","copying","copying"] give the
    // copying line, then the exporting line.
    for (auto [kind, line] : reasons) {
        bool present =
            std::ranges::any_of(activity.stopping, [&](const Stopping& s) { return s.kind == kind; });
        if (present) lines.emplace_back(line);
    }
    return lines;
}

}  // namespace quit_guard
