/*
 * Checks read_menu_state, which turns a parsed JSON value into a MenuState, against refused inputs
 * with their exact error texts and accepted inputs with the values they yield. A MenuState is read
 * either as an object with keys canBack, canForward and sessions plus optional openId and actions,
 * or as an array of those fields in that order. SessionRef and ActionRow take the same two forms
 * when nested. Keys match by exact case, unknown keys are skipped, duplicate keys are refused, and
 * openId must be a whole number within int64.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "menus/menu_state.h"

namespace {

using menus::ActionRow;
using menus::MenuState;
using menus::SessionRef;

// A parse failure is flagged but still hands the reader a default Value, so the case fails on its
// message instead of crashing.
base::Result<MenuState> read(const std::string& json) {
    auto v = base::json::parse(json);
    EXPECT_TRUE(v.has_value()) << json;
    return menus::read_menu_state(v ? *v : base::json::Value{});
}

// message is the reader's whole error text, compared exactly.
struct ErrorCase {
    const char* json;
    const char* message;
};

TEST(MenuStateReading, RefusedStatesGiveTheReadersMessage) {
    // Missing fields are reported one at a time in field order. An array needs at least four
    // entries, so one or three are refused with the struct's full count of five, and a sixth is
    // too many. A float is refused for i64 even when it is whole, 5e0 being reported as 5.0, and
    // 2^63 is out of range.
    const ErrorCase cases[] = {
        {R"({})", "missing field `canBack`"},
        {R"({"sessions":[]})", "missing field `canBack`"},
        {R"({"canBack":true,"sessions":[]})", "missing field `canForward`"},
        {R"({"canBack":true,"canForward":false})", "missing field `sessions`"},
        {R"({"CanBack":true,"canForward":false,"sessions":[]})", "missing field `canBack`"},
        {R"({"canBack":true,"canBack":true,"canForward":false,"sessions":[]})", "duplicate field `canBack`"},
        {R"({"canBack":"x","canForward":false,"sessions":[]})",
         "invalid type: string \"x\", expected a boolean"},
        {R"({"canBack":1,"canForward":false,"sessions":[]})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"canBack":true,"canForward":false,"sessions":null})", "invalid type: null, expected a sequence"},
        {R"({"canBack":true,"canForward":false,"sessions":{}})", "invalid type: map, expected a sequence"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"openId":5.0})",
         "invalid type: floating point `5.0`, expected i64"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"openId":5e0})",
         "invalid type: floating point `5.0`, expected i64"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"openId":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"openId":"5"})",
         "invalid type: string \"5\", expected i64"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"actions":null})",
         "invalid type: null, expected a sequence"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"openId":1,"openId":1})",
         "duplicate field `openId`"},
        {R"([true,false,[]])", "invalid length 3, expected struct MenuState with 5 elements"},
        {R"([true])", "invalid length 1, expected struct MenuState with 5 elements"},
        {R"([true,false,[],null,[],1])", "invalid length 6, expected fewer elements in array"},
        {R"(null)", "invalid type: null, expected struct MenuState"},
        {R"("state")", "invalid type: string \"state\", expected struct MenuState"},
        {R"(true)", "invalid type: boolean `true`, expected struct MenuState"},
        // SessionRef
        {R"({"canBack":true,"canForward":false,"sessions":[{}]})", "missing field `id`"},
        {R"({"canBack":true,"canForward":false,"sessions":[{"id":1}]})", "missing field `name`"},
        {R"({"canBack":true,"canForward":false,"sessions":[{"id":1,"name":"a","id":1}]})",
         "duplicate field `id`"},
        {R"({"canBack":true,"canForward":false,"sessions":[{"id":1.5,"name":"a"}]})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"canBack":true,"canForward":false,"sessions":[{"id":1,"name":null}]})",
         "invalid type: null, expected a string"},
        {R"({"canBack":true,"canForward":false,"sessions":[[1]]})",
         "invalid length 1, expected struct SessionRef with 2 elements"},
        {R"({"canBack":true,"canForward":false,"sessions":[[1,"a",2]]})",
         "invalid length 3, expected fewer elements in array"},
        {R"({"canBack":true,"canForward":false,"sessions":[7]})",
         "invalid type: integer `7`, expected struct SessionRef"},
        // ActionRow
        {R"({"canBack":true,"canForward":false,"sessions":[],"actions":[{}]})", "missing field `id`"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"actions":[{"id":"a"}]})",
         "missing field `label`"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"actions":[{"id":"a","label":"A","children":null}]})",
         "invalid type: null, expected a sequence"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"actions":[["a"]]})",
         "invalid length 1, expected struct ActionRow with 3 elements"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"actions":[["a","A",[],4]]})",
         "invalid length 4, expected fewer elements in array"},
        {R"({"canBack":true,"canForward":false,"sessions":[],"actions":[{"id":"a","label":"A","children":[{"id":"b","label":"B","children":[{"id":1,"label":"C"}]}]}]})",
         "invalid type: integer `1`, expected a string"},
    };
    // ASSERT stops the loop at the first accepted input, because error() is then unavailable.
    for (const auto& c : cases) {
        auto got = read(c.json);
        ASSERT_FALSE(got.has_value()) << c.json;
        EXPECT_EQ(got.error().text, c.message) << c.json;
    }
}

// expected is compared whole, so every default the JSON leaves out must match the value given
// here.
struct ValidCase {
    const char* json;
    MenuState expected;
};

TEST(MenuStateReading, AcceptedFormsAndTheirDefaults) {
    // An absent or null openId becomes nullopt and absent actions an empty list. Keys may come in
    // any order, object and array SessionRefs may mix in one list, and action children nest
    // several levels deep.
    const ValidCase cases[] = {
        {R"({"canBack":true,"canForward":false,"sessions":[]})",
         MenuState{true, false, {}, std::nullopt, {}}},
        {R"({"canBack":false,"canForward":true,"sessions":[],"openId":null})",
         MenuState{false, true, {}, std::nullopt, {}}},
        {R"({"canBack":false,"canForward":false,"sessions":[],"openId":-1})",
         MenuState{false, false, {}, -1, {}}},
        // A key that only looks like openId is someone else's and is ignored.
        {R"({"canBack":false,"canForward":false,"sessions":[],"openid":3,"OpenId":4})",
         MenuState{false, false, {}, std::nullopt, {}}},
        {R"({"sessions":[{"name":"B","id":-5},[3,"A"]],"canForward":true,"canBack":true,"openId":3,"extra":null})",
         MenuState{true, true, {{-5, "B"}, {3, "A"}}, 3, {}}},
        {R"([true,false,[],null])", MenuState{true, false, {}, std::nullopt, {}}},
        {R"([true,false,[[1,""]],1,[["x","X"]]])", MenuState{true, false, {{1, ""}}, 1, {{"x", "X", {}}}}},
        {R"({"canBack":false,"canForward":false,"sessions":[],"actions":[{"id":"-","label":""},["m","M",[{"id":"c","label":"C","children":[{"id":"d","label":"D"}]}]]]})",
         MenuState{
             false, false, {}, std::nullopt, {{"-", "", {}}, {"m", "M", {{"c", "C", {{"d", "D", {}}}}}}}}},
        {R"({"canBack":false,"canForward":false,"sessions":[],"openId":9223372036854775807})",
         MenuState{false, false, {}, INT64_MAX, {}}},
        {R"({"canBack":false,"canForward":false,"sessions":[],"openId":-9223372036854775808})",
         MenuState{false, false, {}, INT64_MIN, {}}},
    };
    for (const auto& c : cases) {
        auto got = read(c.json);
        // The streamed text is built only when the assertion fails, so error() is read only when
        // there is one.
        ASSERT_TRUE(got.has_value()) << c.json << ": " << got.error().text;
        EXPECT_EQ(*got, c.expected) << c.json;
    }
}

}  // namespace
