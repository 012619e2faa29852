// The command table: the manifest it gives, how bodies are answered, and the
// argument readers' refusals.

#include "host/commands.h"

#include <gtest/gtest.h>

#include "base/json_record.h"
#include "host/app.h"

namespace host {
namespace {

using base::json::Value;

struct Answer {
    bool answered = false;
    bool ok = false;
    Value value;
    std::string error;
};

// A call of `command` that records its answer; no app or window behind it.
Invoke call_of(std::string command, Value args, std::shared_ptr<Answer> answer) {
    return Invoke{std::move(command), std::move(args), Window(nullptr, "main"),
                  Responder([answer](bool ok, const Value& v, const std::string& e) {
                      answer->answered = true;
                      answer->ok = ok;
                      answer->value = v;
                      answer->error = e;
                  })};
}

TEST(CommandTable, EachCommandGivesItsAllowPermissionAndTheDenyTwinInOrder) {
    const std::vector<Command> table = {
        {"window.set_title", "core:window:allow-set-title", [](const App&, const Invoke&) {}},
        {"set_menu_state", "allow-set-menu-state", [](const App&, const Invoke&) {}},
    };
    const auto perms = manifest(table);
    ASSERT_EQ(perms.size(), 4u);
    const std::pair<const char*, bool> expected[] = {{"core:window:allow-set-title", true},
                                                     {"core:window:deny-set-title", false},
                                                     {"allow-set-menu-state", true},
                                                     {"deny-set-menu-state", false}};
    for (std::size_t i = 0; i < perms.size(); ++i) {
        const std::vector<std::string> command = {table[i / 2].name};
        EXPECT_EQ(perms[i].id, expected[i].first);
        EXPECT_EQ(perms[i].commands, expected[i].second ? command : std::vector<std::string>{})
            << perms[i].id;
        EXPECT_EQ(perms[i].denied, expected[i].second ? std::vector<std::string>{} : command) << perms[i].id;
    }
}

TEST(CommandTable, BodiesAreAnsweredFromWhatTheyGive) {
    const std::vector<Command> table = {
        {"done", "allow-done", [](const App&, const Invoke&) -> base::Result<void> { return {}; }},
        {"value", "allow-value",
         [](const App&, const Invoke& call) -> base::Result<Value> { return *call.args.find("x"); }},
        {"fails", "allow-fails",
         [](const App&, const Invoke&) -> base::Result<void> { return base::fail("no"); }},
        {"later", "allow-later", [](const App&, const Invoke&) {}},
    };
    const App app(nullptr);
    auto run = [&](const char* name) {
        auto answer = std::make_shared<Answer>();
        EXPECT_TRUE(
            run_command(table, app, call_of(name, Value::object({{"x", Value::from_int(7)}}), answer)));
        return *answer;
    };
    auto done = run("done");
    EXPECT_TRUE(done.ok && done.value.is_null());
    auto value = run("value");
    EXPECT_TRUE(value.ok);
    EXPECT_EQ(value.value, Value::from_int(7));
    auto fails = run("fails");
    EXPECT_FALSE(fails.ok);
    EXPECT_EQ(fails.error, "no");
    EXPECT_FALSE(run("later").answered) << "a body that answers itself is left to do so";

    auto answer = std::make_shared<Answer>();
    EXPECT_FALSE(run_command(table, app, call_of("Done", Value::object(), answer)));
    EXPECT_FALSE(answer->answered);
}

TEST(CommandArguments, RefusalsNameTheKeyAndTheCommand) {
    auto answer = std::make_shared<Answer>();
    const Invoke call = call_of("set_menu_state", Value::object({{"n", Value::from_bool(true)}}), answer);
    using base::json_record::read_i32;
    const struct {
        base::Result<std::int32_t> got;
        const char* error;
    } cases[] = {
        {read_arg(call, "state", read_i32),
         "invalid args `state` for command `set_menu_state`: command set_menu_state missing required key "
         "state"},
        {read_arg(call, "n", read_i32),
         "invalid args `n` for command `set_menu_state`: invalid type: boolean `true`, expected i32"},
        {read_arg(call, "n", read_i32, "expected a number"),
         "invalid args `n` for command `set_menu_state`: expected a number"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.got.has_value()) << c.error;
        EXPECT_EQ(c.got.error().text, c.error);
    }
    EXPECT_EQ(read_arg(Invoke{call.command, Value::object({{"n", Value::from_int(3)}}), call.window,
                              call.responder},
                       "n", read_i32),
              3);
}

}  // namespace
}  // namespace host
