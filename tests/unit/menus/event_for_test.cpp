/*
 * Checks menus::event_for, which turns a picked menu id into an optional UiEvent, against a table
 * of accepted and refused ids, then checks how each kind of Payload is written as compact JSON. A
 * session id must be a whole decimal int64 with at most one leading sign, and leading zeros are
 * allowed. A session-action id keeps everything after its first colon verbatim, including further
 * colons, spaces and non-ASCII text. Ids are compared exactly, so a change of letter case or a
 * trailing space gives no event.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.h"
#include "menus/menu_events.h"

namespace {

using menus::Payload;
using menus::UiEvent;

// One table row: the picked id, and the event event_for must return for it, or nullopt when the id
// must give no event.
struct EventCase {
    std::string id;
    std::optional<UiEvent> expected;
};

// The two extreme session ids bracket int64, and one step past either is refused. The zero-padded
// maximum still parses, so leading zeros never push a value out of range.
TEST(EventFor, MapsNavigationAndSessionIds) {
    const EventCase cases[] = {
        {"nav-back", UiEvent{"nav-back", {}}},
        {"nav-forward", UiEvent{"nav-forward", {}}},
        {"sessions-view-all", UiEvent{"open-sessions", {}}},
        {"go-view-all-sessions", UiEvent{"open-sessions", {}}},
        {"session:42", UiEvent{"open-session", std::int64_t{42}}},
        {"session:0042", UiEvent{"open-session", std::int64_t{42}}},
        {"session:+7", UiEvent{"open-session", std::int64_t{7}}},
        {"session:-3", UiEvent{"open-session", std::int64_t{-3}}},
        {"session:-0", UiEvent{"open-session", std::int64_t{0}}},
        {"session:9223372036854775807", UiEvent{"open-session", INT64_MAX}},
        {"session:-9223372036854775808", UiEvent{"open-session", INT64_MIN}},
        {"session:000000000000000000000009223372036854775807", UiEvent{"open-session", INT64_MAX}},
        {"session-action:", UiEvent{"session-action", std::string()}},
        {"session-action:a:b", UiEvent{"session-action", std::string("a:b")}},
        {"session-action:session:1", UiEvent{"session-action", std::string("session:1")}},
        {"session-action: ü x ", UiEvent{"session-action", std::string(" ü x ")}},
        // Refused: out of range, malformed, other letter case, other ids.
        {"session:9223372036854775808", std::nullopt},
        {"session:-9223372036854775809", std::nullopt},
        {"session:", std::nullopt},
        {"session:+", std::nullopt},
        {"session:-", std::nullopt},
        {"session:+-3", std::nullopt},
        {"session:--3", std::nullopt},
        {"session: 1", std::nullopt},
        {"session:1 ", std::nullopt},
        {"session:1_000", std::nullopt},
        {"session:0x10", std::nullopt},
        {"session:1.0", std::nullopt},
        {"session:١", std::nullopt},
        {"Session:1", std::nullopt},
        {"NAV-BACK", std::nullopt},
        {"nav-back ", std::nullopt},
        {"session-action", std::nullopt},
        {"settings", std::nullopt},
        {"reload", std::nullopt},
        {"", std::nullopt},
    };
    // Every row runs even after a mismatch, and streaming the id names the failing row. Comparing
    // optionals also tells an unexpected event apart from a missing one.
    for (const auto& c : cases) EXPECT_EQ(menus::event_for(c.id), c.expected) << c.id;
}

TEST(EventFor, PayloadsAsJson) {
    // An empty Payload is written as JSON null, an integer as a bare number, and a string with its
    // inner quote escaped.
    EXPECT_EQ(base::json::compact(menus::to_json(Payload{})), "null");
    EXPECT_EQ(base::json::compact(menus::to_json(Payload{std::int64_t{-9}})), "-9");
    EXPECT_EQ(base::json::compact(menus::to_json(Payload{std::string("a\"b")})), R"("a\"b")");
}

}  // namespace
