// IPC through the test backend: message format, permission check, framework
// commands, the application's handler, and events reaching only listeners.

#include <gtest/gtest.h>

#include <thread>

#include "host/core.h"
#include "host/testing/test_app.h"

namespace host {
namespace {

using base::json::Value;
using testing::IpcReply;
using testing::TestApp;

// Document URL of the web UI that SetUp loads into "main"; its origin is the one page_capability
// lists, so calls carrying it as their document get that capability's grants.
constexpr const char* web_ui_url = "http://127.0.0.1:8123/?since_launch=5";
// URL of the launch page; page_capability lists no origin that covers it, so calls from it are
// refused unless a test adds a capability such as "launch".
constexpr const char* launch_url = "talvenix://localhost/index.html";

// Short builders for JSON objects and strings, so call arguments read inline.
Value obj(std::vector<base::json::Member> members = {}) { return Value::object(std::move(members)); }
Value str(std::string s) { return Value::from_string(std::move(s)); }

// Each manifest entry reads as a permission name, the commands it allows, then the commands it
// denies; a capability can only grant permissions named here or framework ones.
AppConfig config_with_manifest() {
    auto c = testing::test_config();
    c.app_permissions = {
        {"allow-update-ready", {"update_ready"}, {}},
        {"deny-update-ready", {}, {"update_ready"}},
        {"allow-retry-update", {"retry_update"}, {}},
        {"allow-unhandled", {"unhandled"}, {}},
    };
    return c;
}

// Grants "main" on the web UI origin the app's update_ready and unhandled plus the framework
// commands the tests call, but not retry_update, which therefore gets the ACL refusal. The opener
// grant is scoped to https URLs, so an http URL is refused before the backend is asked to open it.
Capability page_capability() {
    return Capability{"page",
                      "",
                      {"main"},
                      false,
                      {"http://127.0.0.1:8123"},
                      {{"allow-update-ready", {}, {}},
                       {"allow-unhandled", {}, {}},
                       {"core:app:allow-version", {}, {}},
                       {"core:window:allow-set-title", {}, {}},
                       {"core:window:allow-set-progress-bar", {}, {}},
                       {"core:window:allow-start-dragging", {}, {}},
                       {"core:event:allow-listen", {}, {}},
                       {"core:event:allow-unlisten", {}, {}},
                       {"dialog:allow-open", {}, {}},
                       {"opener:allow-open-url", {obj({{"url", str("https://*")}})}, {}}}};
}

// Fixture whose handler takes only update_ready and retry_update, logging "command from window" in
// handled and answering false. After SetUp the web UI is the committed page in "main".
struct Ipc : ::testing::Test {
    std::vector<std::string> handled;
    std::optional<TestApp> t;

    void SetUp() override {
        AppBuilder builder;
        // Returning false leaves the call untaken, which the app reports as "not found" (see
        // AGrantedNameThatNoHandlerTakesIsNotFound).
        builder.invoke_handler([this](const App&, Invoke& call) {
            if (call.command != "update_ready" && call.command != "retry_update") return false;
            handled.push_back(call.command + " from " + call.window.label());
            call.responder.resolve(Value::from_bool(false));
            return true;
        });
        auto built = TestApp::build(builder, config_with_manifest());
        // A fatal failure here ends SetUp and gtest then skips the test body, so t is never
        // dereferenced empty.
        ASSERT_TRUE(built.has_value());
        t.emplace(std::move(*built));
        // Running loads the launch page into "main" (the Handlers test logs it); the capability is
        // added and the web UI loaded afterwards, so every test starts on the web UI.
        t->run();
        ASSERT_TRUE(t->app().add_capability(page_capability()));
        backend().load_page("main", web_ui_url);
    }
    testing::TestBackend& backend() { return t->backend(); }
    // Structured call through the backend; a call that produces no reply is flagged and yields a
    // default reply, so callers can still read fields.
    IpcReply invoke(const std::string& command, const Value& args = obj()) {
        auto r = backend().invoke("main", command, args);
        EXPECT_TRUE(r.has_value()) << command;
        return r.value_or(IpcReply{});
    }
    // Checks that the call was refused with exactly this text, naming the command in any failure
    // output.
    void expect_error(const std::string& command, const std::string& text, const Value& args = obj()) {
        auto r = invoke(command, args);
        EXPECT_FALSE(r.ok) << command;
        EXPECT_EQ(r.error, text) << command;
    }
};

// A raw message from the document at `doc`: {"id":id,"cmd":cmd,"doc":doc,"args":...}.
std::string message(int id, std::string_view cmd, std::string_view args_json,
                    std::string_view doc = web_ui_url) {
    // Fields are written in the order id, cmd, doc, args, and args_json is spliced in unchanged,
    // so broken argument text reaches the reader as it is.
    return "{\"id\":" + std::to_string(id) + ",\"cmd\":" + base::json::quote(cmd) +
           ",\"doc\":" + base::json::quote(doc) + ",\"args\":" + std::string(args_json) + "}";
}

TEST_F(Ipc, RepliesCarryTheCallsIdAndTheAnswer) {
    auto reply = backend().ipc("main", message(41, "update_ready", "{}"));
    // A success reply is id, ok, value in that order; the handler's false becomes the value.
    EXPECT_EQ(reply, R"({"id":41,"ok":true,"value":false})");
    reply = backend().ipc("main", R"({"id":42,"cmd":"nope"})");
    // This message names no document, yet it gets "not found" rather than the ACL refusal: the
    // command lookup comes before the document is judged.
    EXPECT_EQ(reply, R"({"id":42,"ok":false,"error":"Command nope not found"})");
}

TEST_F(Ipc, MalformedMessagesAreRejectedWithoutReachingAnything) {
    // Not JSON, not an object, no id, a string id, no cmd, non-object args, truncated args, and
    // args before the head.
    const std::string messages[] = {
        "not json", "[1,2]", R"({"cmd":"update_ready"})", R"({"id":"1","cmd":"update_ready"})", R"({"id":1})",
        message(1, "update_ready", "[1]"), message(1, "update_ready", "{"),
        // The head must come first: arguments before it leave no command to judge.
        R"({"args":{},"id":1,"cmd":"update_ready"})"};
    for (const auto& m : messages) {
        auto reply = backend().ipc("main", m);
        // Each malformed message still gets a reply that parses as a failure; none reaches the
        // handler.
        ASSERT_TRUE(reply.has_value()) << m;
        auto r = testing::TestBackend::read_reply(*reply);
        ASSERT_TRUE(r.has_value()) << *reply;
        EXPECT_FALSE(r->ok) << m;
    }
    EXPECT_TRUE(handled.empty());
}

TEST_F(Ipc, UnknownNamesAreNotFoundEvenWhenCloseToARealOne) {
    // Lookup is exact: a changed case, a dropped letter, a trailing space, a name that is not
    // registered and the empty name are all unknown.
    for (const char* name : {"Update_ready", "update_read", "update_ready ", "window.close", ""}) {
        expect_error(name, std::string("Command ") + name + " not found");
    }
    EXPECT_TRUE(handled.empty());
}

TEST_F(Ipc, CommandsOutsideTheCapabilityAreRefusedBeforeTheHandler) {
    // retry_update is in the manifest but not in page_capability.
    expect_error("retry_update", "Command retry_update not allowed by ACL");
    expect_error("window.internal_toggle_maximize",
                 "Command window.internal_toggle_maximize not allowed by ACL");
    EXPECT_TRUE(handled.empty());
    // The refused framework command did not act: the window was never maximized.
    EXPECT_EQ(backend().window("main").maximize_toggles, 0);
}

TEST_F(Ipc, TheCallersUrlComesFromTheBackendNotTheMessage) {
    // The page at port 9999 has no capability; the "url" and "origin" fields in the message name
    // the granted origin but are ignored.
    backend().load_page("main", "http://127.0.0.1:9999/");
    auto reply = backend().ipc(
        "main",
        R"({"id":1,"cmd":"update_ready","doc":"http://127.0.0.1:9999/","args":{},"url":"http://127.0.0.1:8123/","origin":"http://127.0.0.1:8123"})");
    EXPECT_EQ(reply, R"({"id":1,"ok":false,"error":"Command update_ready not allowed by ACL"})");
}

TEST_F(Ipc, WhileANavigationIsPendingTheOldDocumentIsJudgedByItsOwnUrl) {
    // A capability that lists no origin and grants retry_update to "main".
    ASSERT_TRUE(t->app().add_capability(
        Capability{"launch", "", {"main"}, true, {}, {{"allow-retry-update", {}, {}}}}));
    // The shell sends the window to the stopped page; the view's URL is the
    // destination at once, while the web UI still runs and calls.
    ASSERT_TRUE(t->app().window("main")->perform(Navigate{launch_url}));
    ASSERT_EQ(backend().window("main").url, launch_url);
    // The web UI is still the committed document, so its grants apply and the launch capability's
    // do not, even though the backend's URL already shows the destination.
    expect_error("retry_update", "Command retry_update not allowed by ACL");
    EXPECT_TRUE(invoke("update_ready").ok);
    EXPECT_EQ(handled, std::vector<std::string>{"update_ready from main"});

    // Once the launch page commits, the grants swap: retry_update passes and update_ready is
    // refused.
    backend().pump();  // the stopped page commits
    EXPECT_TRUE(invoke("retry_update").ok);
    expect_error("update_ready", "Command update_ready not allowed by ACL");
}

TEST_F(Ipc, AMessageFromAnotherDocumentThanTheCommittedOneIsRefused) {
    // Sent by the launch page, delivered after the web UI committed; or a
    // message that names no document at all.
    const std::string messages[] = {message(1, "update_ready", "{}", launch_url),
                                    message(1, "update_ready", "{}", "http://127.0.0.1:8124/"),
                                    R"({"id":1,"cmd":"update_ready","args":{}})",
                                    R"({"id":1,"cmd":"update_ready","doc":7,"args":{}})"};
    for (const auto& m : messages) {
        EXPECT_EQ(backend().ipc("main", m),
                  R"({"id":1,"ok":false,"error":"Command update_ready not allowed by ACL"})")
            << m;
    }
    // Same origin, another path or query: the same document as far as grants go.
    EXPECT_EQ(backend().ipc("main", message(2, "update_ready", "{}", "http://127.0.0.1:8123/sessions#x")),
              R"({"id":2,"ok":true,"value":false})");
    // Only the id 2 call reached the handler.
    EXPECT_EQ(handled.size(), 1u);
}

TEST_F(Ipc, ArgumentsAreReadOnlyForACallThatMayRun) {
    // Broken arguments would fail the read: the answers show they were not read.
    const std::string broken = "{\"a\": [1, 2, {oops";
    // Order of checks: lookup, then ACL, then the argument read. A refused call (id 1) and an
    // unknown one (id 2) answer without reading, and only the granted call (id 3) fails on the
    // broken text.
    EXPECT_EQ(backend().ipc("main", message(1, "retry_update", broken)),
              R"({"id":1,"ok":false,"error":"Command retry_update not allowed by ACL"})");
    EXPECT_EQ(backend().ipc("main", message(2, "nope", broken)),
              R"({"id":2,"ok":false,"error":"Command nope not found"})");
    EXPECT_EQ(backend().ipc("main", message(3, "update_ready", broken)),
              R"({"id":3,"ok":false,"error":"invalid IPC message"})");
    EXPECT_TRUE(handled.empty());
}

TEST_F(Ipc, ALoneSurrogateInAPageMessageReadsAsTheReplacementCharacter) {
    // JavaScript cut a name inside an emoji.
    EXPECT_EQ(backend().ipc("main", message(1, "window.set_title", R"({"title":"Trip \ud83d"})")),
              R"({"id":1,"ok":true,"value":null})");
    // The unpaired high surrogate became one replacement character; the text before it is kept.
    EXPECT_EQ(backend().window("main").title, "Trip \xEF\xBF\xBD");
}

TEST_F(Ipc, ATitleKeepsItsWholeTextWithControlsReplaced) {
    // A NUL would end the title in the window system.
    EXPECT_EQ(
        backend().ipc("main", message(1, "window.set_title", R"({"title":"a\u0000b\tc\u0085d\u007f"})")),
        R"({"id":1,"ok":true,"value":null})");
    // NUL, tab, the C1 control and DEL each become one replacement character, and the letters
    // between them stay in place.
    EXPECT_EQ(backend().window("main").title,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD"
              "d\xEF\xBF\xBD");
}

TEST_F(Ipc, GrantedCallsReachTheHandlerWithTheCallingWindow) {
    // An argument the handler does not read is accepted and passed along.
    auto r = invoke("update_ready", obj({{"extra", Value::from_int(1)}}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, Value::from_bool(false));
    EXPECT_EQ(handled, std::vector<std::string>{"update_ready from main"});
}

TEST_F(Ipc, AGrantedNameThatNoHandlerTakesIsNotFound) {
    // page_capability grants unhandled, but the handler declines it, so the caller sees the same
    // text as for an unknown name.
    expect_error("unhandled", "Command unhandled not found");
}

TEST_F(Ipc, ACapabilityAddedFromAnotherThreadIsInForceAtOnce) {
    // The launch page starts with no grant for retry_update.
    backend().load_page("main", launch_url);
    expect_error("retry_update", "Command retry_update not allowed by ACL");
    // The capability is added on another thread and joined; the next call on this thread sees it
    // with no pump in between.
    std::thread([this] {
        EXPECT_TRUE(t->app().add_capability(
            Capability{"launch", "", {"main"}, true, {}, {{"allow-retry-update", {}, {}}}}));
    }).join();
    EXPECT_TRUE(invoke("retry_update").ok);
    auto bad =
        t->app().add_capability(Capability{"bad", "", {"main"}, true, {}, {{"allow-everything", {}, {}}}});
    ASSERT_FALSE(bad.has_value());
    // A capability naming a permission the manifest lacks is rejected with a text naming that
    // permission.
    EXPECT_EQ(bad.error().text, "Permission allow-everything not found");
}

TEST_F(Ipc, FrameworkCommandsActThroughTheBackend) {
    auto& w = backend().window("main");
    auto version = invoke("app.version");
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.value, str("1.6.1"));

    EXPECT_TRUE(invoke("window.set_title", obj({{"title", str("Shoot")}})).ok);
    EXPECT_EQ(w.title, "Shoot");
    EXPECT_FALSE(invoke("window.set_title").ok);

    EXPECT_TRUE(invoke("window.set_progress_bar", obj({{"progress", Value::from_int(50)}})).ok);
    // The progress argument is a percentage: 50 is stored as 0.5.
    EXPECT_EQ(w.progress, 0.5);
    EXPECT_TRUE(invoke("window.set_progress_bar", obj({{"progress", Value::null()}})).ok);
    // A null progress clears the bar rather than failing.
    EXPECT_EQ(w.progress, std::nullopt);

    EXPECT_TRUE(invoke("window.start_dragging").ok);
    EXPECT_EQ(w.drags, 1);

    EXPECT_TRUE(invoke("opener.open_url", obj({{"url", str("https://talvenix.app/")}})).ok);
    expect_error("opener.open_url", "Command opener.open_url not allowed by ACL",
                 obj({{"url", str("http://x/")}}));
    // Only the https URL reached the backend; the http one was refused by the grant's scope.
    EXPECT_EQ(backend().opened_urls, std::vector<std::string>{"https://talvenix.app/"});
    backend().open_url_error = "no application for the URL";
    // With the backend set to fail opening, its error text is the reply's error as it is.
    expect_error("opener.open_url", "no application for the URL", obj({{"url", str("https://x/")}}));
}

TEST_F(Ipc, FrameworkCommandsRefuseBadArgumentsWithTheirOwnTexts) {
    // Each refusal reads "invalid args `key` for command `cmd`: detail".
    const struct {
        const char* command;
        Value args;
        const char* error;
    } cases[] = {
        {"window.set_title", obj(),
         "invalid args `title` for command `window.set_title`: command window.set_title missing required key "
         "title"},
        {"window.set_title", obj({{"title", Value::from_int(5)}}),
         "invalid args `title` for command `window.set_title`: expected a string"},
        {"window.set_progress_bar", obj({{"progress", str("50")}}),
         "invalid args `progress` for command `window.set_progress_bar`: expected a number or null"},
        {"event.listen", obj(),
         "invalid args `event` for command `event.listen`: command event.listen missing required key event"},
        {"event.listen", obj({{"event", str("no spaces")}}),
         "invalid args `event` for command `event.listen`: not a valid event name"},
        {"event.listen", obj({{"event", Value::from_int(1)}}),
         "invalid args `event` for command `event.listen`: not a valid event name"},
        // Both keys are looked for before either is read.
        {"event.unlisten", obj({{"event", Value::from_int(1)}}),
         "invalid args `id` for command `event.unlisten`: command event.unlisten missing required key id"},
        {"event.unlisten", obj({{"event", Value::from_int(1)}, {"id", str("1")}}),
         "invalid args `event` for command `event.unlisten`: expected a string"},
        {"event.unlisten", obj({{"event", str("tick")}, {"id", str("1")}}),
         "invalid args `id` for command `event.unlisten`: expected an integer"},
    };
    const std::string title = backend().window("main").title;
    // Every case uses expect_error, so every one must be refused with exactly its text.
    for (const auto& c : cases) expect_error(c.command, c.error, c.args);
    EXPECT_EQ(backend().window("main").title, title) << "no refused call acted";
}

TEST_F(Ipc, FileDialogsAnswerLater) {
    // dialog.open gives no immediate reply; the call stays open until the dialog answers.
    EXPECT_FALSE(backend().ipc("main", message(7, "dialog.open", R"({"multiple":false})")).has_value());
    ASSERT_EQ(backend().file_dialogs.size(), 1u);
    EXPECT_FALSE(backend().file_dialogs[0].save);
    // The dialog may answer on another thread; the reply still reaches the
    // backend on the main thread.
    std::thread([this] { backend().answer_file_dialog(0, "/home/u/a.jpg"); }).join();
    // Pumping delivers the queued reply on this thread, carrying the original id 7.
    backend().pump();
    ASSERT_FALSE(backend().replies.empty());
    EXPECT_EQ(backend().replies.back(), R"({"id":7,"ok":true,"value":"/home/u/a.jpg"})");
}

// --- Events

struct Events : Ipc {
    // Returns the listener id, which the reply may carry as a signed or an unsigned integer.
    std::uint64_t listen(const std::string& event) {
        auto r = invoke("event.listen", obj({{"event", str(event)}}));
        EXPECT_TRUE(r.ok) << r.error;
        return r.value.kind == base::json::Kind::Int ? static_cast<std::uint64_t>(r.value.int_value)
                                                     : r.value.uint_value;
    }
    // Each delivery flattened to "window event payload" for comparison.
    std::vector<std::string> delivered() {
        std::vector<std::string> out;
        for (const auto& d : backend().delivered)
            out.push_back(d.window + " " + d.event + " " + d.payload_json);
        return out;
    }
};

TEST_F(Events, OnlyListenedEventsAreDelivered) {
    listen("update-state");
    // Emitting succeeds whether or not anyone listens; nav-back has no listener and is dropped.
    ASSERT_TRUE(t->app().emit("update-state", obj({{"state", str("idle")}})));
    ASSERT_TRUE(t->app().emit("nav-back", Value::null()));
    EXPECT_EQ(delivered(), std::vector<std::string>{R"(main update-state {"state":"idle"})"});
}

TEST_F(Events, ANewPageStartsWithoutListeners) {
    listen("nav-back");
    // Loading the page again, even at the same URL, makes a new document with no listeners.
    backend().load_page("main", web_ui_url);
    ASSERT_TRUE(t->app().emit("nav-back", Value::null()));
    EXPECT_TRUE(delivered().empty());
}

TEST_F(Events, ALoadThatNeverReplacesThePageKeepsItsListeners) {
    // A 204 answer or a download: the load starts and ends, the document stays.
    listen("nav-back");
    // The load starts and ends without a new document, so the nav-back listener stays.
    backend().load_without_document("main", "http://127.0.0.1:8123/export/1");
    ASSERT_TRUE(t->app().emit("nav-back", Value::null()));
    EXPECT_EQ(delivered(), std::vector<std::string>{"main nav-back null"});
}

TEST_F(Events, UnlistenStopsDeliveryOfThatListenerOnly) {
    // The test takes listener ids to be consecutive, so the second one is first + 1.
    const auto first = listen("nav-back");
    listen("nav-back");
    EXPECT_TRUE(
        invoke("event.unlisten", obj({{"event", str("nav-back")}, {"id", Value::from_uint(first)}})).ok);
    ASSERT_TRUE(t->app().emit("nav-back", Value::null()));
    // Removing the first listener leaves the second, which gets the event once.
    EXPECT_EQ(delivered().size(), 1u);
    EXPECT_TRUE(
        invoke("event.unlisten", obj({{"event", str("nav-back")}, {"id", Value::from_uint(first + 1)}})).ok);
    ASSERT_TRUE(t->app().emit("nav-back", Value::null()));
    // With both removed, the second emit adds nothing.
    EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(Events, EmitToReachesOnlyThatWindowAndRejectsUnknownOnes) {
    listen("app-zoom");
    // An unknown window label is an error and delivers nothing.
    EXPECT_FALSE(t->app().emit_to("other", "app-zoom", str("in")).has_value());
    ASSERT_TRUE(t->app().emit_to("main", "app-zoom", str("in")));
    EXPECT_EQ(delivered(), std::vector<std::string>{R"(main app-zoom "in")"});
}

TEST_F(Events, InvalidNamesAreRefused) {
    // A name with a space, or the empty name, is refused by emit and by event.listen alike.
    EXPECT_FALSE(t->app().emit("bad name", Value::null()).has_value());
    EXPECT_FALSE(t->app().emit("", Value::null()).has_value());
    EXPECT_FALSE(invoke("event.listen", obj({{"event", str("bad name")}})).ok);
    EXPECT_FALSE(invoke("event.listen").ok);
}

TEST_F(Events, ALocalPageWithoutTheGrantCannotListen) {
    // The launch page has no capability granting event.listen.
    backend().load_page("main", launch_url);
    expect_error("event.listen", "Command event.listen not allowed by ACL",
                 obj({{"event", str("update-state")}}));
    // The emit itself still succeeds; it only finds no listener.
    ASSERT_TRUE(t->app().emit("update-state", Value::null()));
    EXPECT_TRUE(delivered().empty());
}

TEST_F(Events, EmitFromAnotherThreadIsDeliveredOnTheMainThread) {
    listen("update-ready");
    // An emit from another thread succeeds at once but only queues the delivery.
    std::thread([this] { EXPECT_TRUE(t->app().emit("update-ready", Value::from_bool(true))); }).join();
    EXPECT_TRUE(delivered().empty());
    // Deliveries happen when the main thread pumps.
    backend().pump();
    EXPECT_EQ(delivered(), std::vector<std::string>{"main update-ready true"});
}

// --- Handlers fed by the backend

TEST(Handlers, PageLoadsWindowEventsAndMenuPicksReachTheirHandlers) {
    std::vector<std::string> log;
    AppBuilder builder;
    // Logs each page load's window, phase and URL.
    builder.on_page_load([&](const Window& w, const PageLoad& load) {
        log.push_back(w.label() + (load.kind == PageLoad::Kind::Started ? " started " : " finished ") +
                      load.url);
    });
    builder.on_window_event([&](const App&, const Window&, WindowEvent& e) {
        if (e.kind == WindowEvent::Kind::CloseRequested) {
            log.push_back("close requested");
            // Preventing the close keeps the window; request_close then reports false.
            e.prevent_close();
        }
    });
    builder.on_menu_event([&](const App&, const std::string& id) { log.push_back("menu " + id); });
    builder.menu([](const App&) -> base::Result<MenuBar> {
        // Created disabled, so picking it does nothing.
        auto back = MenuItem::create("nav-back", "Back", false, "CmdOrCtrl+[");
        auto reload = MenuItem::create("reload", "Reload", true, "CmdOrCtrl+R");
        return MenuBar::create({Submenu::create("go-menu", "Go", true, {*back, *reload})});
    });
    auto t = TestApp::build(builder);
    ASSERT_TRUE(t.has_value());
    t->run();
    // run already loaded the launch page, so its started and finished entries come first in the
    // log.
    EXPECT_FALSE(t->backend().request_close("main"));
    // A disabled item's pick is refused and its handler is never called.
    EXPECT_FALSE(t->backend().pick_menu("nav-back"));  // disabled
    EXPECT_TRUE(t->backend().pick_menu("reload"));
    EXPECT_EQ(log, (std::vector<std::string>{"main started talvenix://localhost/index.html",
                                             "main finished talvenix://localhost/index.html",
                                             "close requested", "menu reload"}));
    // The prevented close left "main" open.
    EXPECT_TRUE(t->app().window("main").has_value());
}

}  // namespace
}  // namespace host
