/*
 * Tests the app's command dispatcher in two ways: by calling run_command directly with the app's
 * command table, and by going through the host's invoke path, where page capabilities filter
 * commands before the dispatcher sees them. RecordingBodies supplies update bodies that log their
 * names into a shared vector and can fail with a set error, so tests see which bodies ran and that
 * errors pass through unchanged. Dispatcher builds a fresh app with Updates and a menu Memory for
 * each test and captures the responder's reply in an Answer. CommandAccess registers the launch
 * and page capabilities, loads a URL and collects one refusal text per command.
 */
#include "main/commands/ipc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "main/commands/capabilities.h"
#include "menus/menu_state.h"
#include "menus/state_apply.h"
#include "update/updates.h"

namespace {

using base::json::Value;

// The order matters: refusals_from returns one entry per name in this order, so the expected
// vectors in the CommandAccess tests line up with it by index.
const std::vector<std::string> all_commands = {"set_menu_state",    "update_ready",      "update_status",
                                               "check_for_updates", "restart_to_update", "retry_update",
                                               "open_download_page"};

// Update bodies that record their calls and succeed (or fail with `error`).
struct RecordingBodies {
    // Shared so every lambda made by make() appends to the same vector the test reads after a
    // call.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    // Copied into the bodies when make() runs, so a later change only reaches bodies made
    // afterwards.
    std::optional<std::string> error;

    commands::UpdateBodies make() const {
        // Builds one void body per command name; the name is a string literal, so the captured
        // pointer stays valid.
        auto body = [calls = calls, error = error](const char* name) {
            return [calls, error, name](const host::App&) -> base::Result<void> {
                calls->push_back(name);
                if (error) return base::fail(*error);
                return {};
            };
        };
        // The status body answers an object whose first member is state;
        // UpdateCommandsReachTheirBodies checks that first member by position.
        return commands::UpdateBodies{
            [calls = calls, error = error](const host::App&) -> base::Result<Value> {
                calls->push_back("update_status");
                if (error) return base::fail(*error);
                return Value::object({{"state", Value::from_string("idle")}, {"message", Value::null()}});
            },
            body("check_for_updates"),
            body("restart_to_update"),
            body("retry_update"),
            body("open_download_page"),
        };
    }
};

// answered stays false when the responder is never called, which is how an unhandled name is told
// apart from a refused one.
struct Answer {
    bool answered = false;
    bool ok = false;
    Value value;
    std::string error;
};

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // The set_menu_state tests read this Memory's snapshot to see whether the menus were
        // changed.
        t = make_test_app([](host::AppBuilder& b) {
            b.manage(update::Updates::with_facts({}));
            b.manage(std::make_shared<menus::Memory>());
        });
        ASSERT_TRUE(t->app);
    }

    // Calls the dispatcher directly; gives whether it handled the name and the answer.
    std::pair<bool, Answer> call(const std::string& command, Value args = Value::object()) {
        // The responder writes through this shared pointer, so its reply can be read back after
        // run_command returns; if it is never called, the default Answer comes back.
        auto answer = std::make_shared<Answer>();
        host::Invoke invoke{command, std::move(args), *t->app->window("main"),
                            host::Responder([answer](bool ok, const Value& v, const std::string& e) {
                                answer->answered = true;
                                answer->ok = ok;
                                answer->value = v;
                                answer->error = e;
                            })};
        // The table is rebuilt from bodies.make() on every call, so setting bodies.error applies
        // from the next call on.
        bool handled =
            host::run_command(commands::commands_of(commands::app_commands(bodies.make())), *t->app, invoke);
        return {handled, *answer};
    }

    std::unique_ptr<HostedApp> t;
    RecordingBodies bodies;
};

TEST_F(Dispatcher, SetMenuStateWithoutStateIsRejectedWithTheMissingKeyText) {
    // The key is spelled State; the lookup is case-sensitive, so the lower-case state counts as
    // missing.
    auto [handled, a] = call("set_menu_state", Value::object({{"State", Value::object()}}));
    EXPECT_TRUE(handled);
    ASSERT_TRUE(a.answered);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error,
              "invalid args `state` for command `set_menu_state`: command set_menu_state missing required "
              "key state");
    EXPECT_EQ(t->app->state<menus::Memory>().snapshot(), menus::MenuState{}) << "the menus are not touched";
}

TEST_F(Dispatcher, SetMenuStateWithAnUnreadableStateCarriesTheReadersMessage) {
    // Three values the menu reader refuses; the expected text comes from the reader itself, so
    // only the dispatcher's prefix is fixed here.
    for (const Value& bad : {Value::from_int(5), Value::object(), Value::null()}) {
        auto expected = menus::read_menu_state(bad);
        ASSERT_FALSE(expected.has_value());
        auto [handled, a] = call("set_menu_state", Value::object({{"state", bad}}));
        EXPECT_TRUE(handled);
        EXPECT_EQ(a.error, "invalid args `state` for command `set_menu_state`: " + expected.error().text);
    }
    EXPECT_EQ(t->app->state<menus::Memory>().snapshot(), menus::MenuState{});
}

TEST_F(Dispatcher, SetMenuStateHandsTheStateToTheMenusAndAnswersNull) {
    auto state = Value::object({{"canBack", Value::from_bool(true)},
                                {"canForward", Value::from_bool(false)},
                                {"sessions", Value::array()}});
    // An unknown key next to state does not make the call fail.
    auto [handled, a] =
        call("set_menu_state", Value::object({{"extra", Value::from_int(1)}, {"state", state}}));
    EXPECT_TRUE(handled);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value.is_null());
    EXPECT_TRUE(t->app->state<menus::Memory>().snapshot().can_back);
}

TEST_F(Dispatcher, UpdateReadyIsAnsweredByTheDispatcherItself) {
    auto [handled, a] = call("update_ready", Value::object({{"ignored", Value::from_bool(true)}}));
    EXPECT_TRUE(handled);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, Value::from_bool(false));
    EXPECT_TRUE(bodies.calls->empty());
}

TEST_F(Dispatcher, UpdateCommandsReachTheirBodiesAndErrorsPassUnchanged) {
    for (const std::string name :
         {"update_status", "check_for_updates", "restart_to_update", "retry_update", "open_download_page"}) {
        auto [handled, a] = call(name);
        EXPECT_TRUE(handled) << name;
        ASSERT_TRUE(a.ok) << name;
        if (name == "update_status") {
            ASSERT_TRUE(a.value.is_object());
            EXPECT_EQ(a.value.members.front().first, "state");
        } else {
            EXPECT_TRUE(a.value.is_null()) << name;
        }
    }
    EXPECT_EQ(*bodies.calls,
              (std::vector<std::string>{"update_status", "check_for_updates", "restart_to_update",
                                        "retry_update", "open_download_page"}));
    // The next call rebuilds the bodies with this error, so both a value-returning and a void body
    // must give exactly this text.
    bodies.error = "no update is ready";
    for (const std::string name : {"update_status", "restart_to_update"}) {
        auto [handled, a] = call(name);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error, "no update is ready");
    }
}

// Matching is exact: case, one letter more or less, a hyphen, the empty name and a leading space
// all fall through, and the responder is never called.
TEST_F(Dispatcher, NamesThatOnlyResembleACommandAreNotHandled) {
    for (const std::string name :
         {"Set_menu_state", "update_read", "update_readyy", "update-ready", "", " update_ready"}) {
        auto [handled, a] = call(name);
        EXPECT_FALSE(handled) << name;
        EXPECT_FALSE(a.answered) << name;
    }
}

// Through the framework: the permission check decides before the dispatcher.
class CommandAccess : public ::testing::Test {
protected:
    void SetUp() override {
        t = make_test_app([this](host::AppBuilder& b) {
            b.manage(update::Updates::with_facts({}));
            b.manage(std::make_shared<menus::Memory>());
            // Captures this to reach bodies; the table is the same one Dispatcher uses, but the
            // capability check now runs before it.
            b.invoke_handler([this](const host::App& app, host::Invoke& call) {
                return host::run_command(commands::commands_of(commands::app_commands(bodies.make())), app,
                                         call);
            });
        });
        ASSERT_TRUE(t->app);
        // The page capability is made for this URL, yet the tests show other paths, queries and
        // fragments of the same origin pass while another port, host or scheme does not.
        ASSERT_TRUE(t->app->add_capability(commands::launch_capability()).has_value());
        ASSERT_TRUE(t->app->add_capability(commands::page_capability("http://127.0.0.1:8123/?since_launch=0"))
                        .has_value());
    }

    // The error text of each call from `url`, "" for the ones that got through.
    std::vector<std::string> refusals_from(const std::string& url) {
        // Pumped after loading so the new page is in place before any command is invoked.
        t->backend->load_page("main", url);
        t->backend->pump();
        std::vector<std::string> out;
        for (const auto& name : all_commands) {
            Value args = Value::object();
            // set_menu_state gets a readable state so that, where it is permitted, it succeeds and
            // records an empty string.
            if (name == "set_menu_state")
                args = Value::object({{"state", Value::object({{"canBack", Value::from_bool(false)},
                                                               {"canForward", Value::from_bool(false)},
                                                               {"sessions", Value::array()}})}});
            auto reply = t->backend->invoke("main", name, args);
            EXPECT_TRUE(reply.has_value()) << name;
            // A missing reply also records an empty string; the EXPECT above flags that case.
            out.push_back(reply && !reply->ok ? reply->error : "");
        }
        return out;
    }

    std::unique_ptr<HostedApp> t;
    RecordingBodies bodies;
};

TEST_F(CommandAccess, TheLaunchPageMayCallOnlyItsThreeCommands) {
    // The launch page on the custom scheme is refused the first four commands and may call
    // restart_to_update, retry_update and open_download_page.
    EXPECT_EQ(refusals_from("talvenix://localhost/?stopped=start"),
              (std::vector<std::string>{"Command set_menu_state not allowed by ACL",
                                        "Command update_ready not allowed by ACL",
                                        "Command update_status not allowed by ACL",
                                        "Command check_for_updates not allowed by ACL", "", "", ""}));
}

// Query and fragment differ between the two URLs and give the same result: the first five commands
// pass, the last two are refused.
TEST_F(CommandAccess, TheWebUIMayCallOnlyItsFiveCommands) {
    for (const std::string url :
         {"http://127.0.0.1:8123/?since_launch=12", "http://127.0.0.1:8123/other#x"}) {
        EXPECT_EQ(refusals_from(url),
                  (std::vector<std::string>{"", "", "", "", "", "Command retry_update not allowed by ACL",
                                            "Command open_download_page not allowed by ACL"}))
            << url;
    }
}

// A different port, host name or scheme each lose every command, and no update body runs.
TEST_F(CommandAccess, OtherOriginsHoldNothing) {
    for (const std::string url :
         {"http://127.0.0.1:8124/", "http://localhost:8123/", "https://127.0.0.1:8123/"}) {
        for (const auto& error : refusals_from(url))
            EXPECT_TRUE(error.ends_with("not allowed by ACL")) << url;
    }
    EXPECT_TRUE(bodies.calls->empty());
}

TEST_F(CommandAccess, AnUnknownCommandIsNotFound) {
    t->backend->load_page("main", "http://127.0.0.1:8123/");
    t->backend->pump();
    auto reply = t->backend->invoke("main", "update_readyy");
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    // Either text is accepted, since an unknown name may be stopped by the capability check or by
    // the lookup.
    EXPECT_TRUE(reply->error == "Command update_readyy not found" ||
                reply->error == "Command update_readyy not allowed by ACL")
        << reply->error;
}

}  // namespace
