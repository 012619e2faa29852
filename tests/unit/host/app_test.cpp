// The application core on the test backend: state, threads, exit, desktop hooks.

#include <gtest/gtest.h>

#include <thread>

#include "base/panic.h"
#include "host/core.h"
#include "host/testing/test_app.h"

namespace host {
namespace {

using testing::TestApp;

struct Counter {
    int value = 0;
};

TEST(StateRegistry, OnePerTypeFirstRegistrationWins) {
    AppBuilder builder;
    builder.manage(std::make_shared<Counter>(Counter{1}));
    auto t = TestApp::build(builder);
    ASSERT_TRUE(t.has_value());
    const App& app = t->app();
    EXPECT_EQ(app.state<Counter>().value, 1);
    EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
    EXPECT_EQ(app.state<Counter>().value, 1);
    EXPECT_EQ(app.try_state<std::string>(), nullptr);
    EXPECT_TRUE(app.manage(std::make_shared<std::string>("x")));
    EXPECT_EQ(*app.try_state<std::string>(), "x");
    EXPECT_THROW(app.state<double>(), base::Panic);
}

TEST(Build, CreatesMainOnTheLocalStartPageAndInstallsTheMenuBar) {
    AppBuilder builder;
    builder.menu([](const App&) -> base::Result<MenuBar> {
        return MenuBar::create({Submenu::create("", "Edit", true, {StandardItem::create(Role::Undo)})});
    });
    auto t = TestApp::build(builder);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->backend().window("main").url, "talvenix://localhost/index.html");
    ASSERT_TRUE(t->backend().menu_bar.has_value());
    ASSERT_TRUE(t->app().menu().has_value());
    EXPECT_EQ(t->app().menu()->menus().size(), 1u);
    EXPECT_TRUE(t->app().window("main").has_value());
    EXPECT_FALSE(t->app().window("other").has_value());
}

TEST(Build, AMenuBuilderErrorFailsTheBuild) {
    AppBuilder builder;
    builder.menu([](const App&) -> base::Result<MenuBar> { return base::fail("no menu today"); });
    auto t = TestApp::build(builder);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().text, "no menu today");
}

TEST(Run, ReadyRunsTheSetupHookThenTheReadyEventOnce) {
    std::vector<std::string> order;
    AppBuilder builder;
    builder.setup([&](const App& app) -> base::Result<void> {
        order.push_back(app.window("main") ? "setup with main" : "setup without main");
        return {};
    });
    auto t = TestApp::build(builder);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->run([&](const App&, const RunEvent& e) {
        if (e.kind == RunEvent::Kind::Ready) order.push_back("ready");
    }),
              -1);
    t->backend().send_ready();
    EXPECT_EQ(order, (std::vector<std::string>{"setup with main", "ready"}));
}

TEST(Run, ASetupErrorPanicsWithItsText) {
    AppBuilder builder;
    builder.setup([](const App&) -> base::Result<void> { return base::fail("could not add launch"); });
    auto t = TestApp::build(builder);
    ASSERT_TRUE(t.has_value());
    try {
        t->run();
        FAIL() << "no panic";
    } catch (const base::Panic& p) {
        EXPECT_EQ(p.info.message, "could not add launch");
    }
}

// A built app whose run events are recorded.
struct Running : ::testing::Test {
    std::vector<std::string> events;
    std::optional<TestApp> t;
    void SetUp() override {
        AppBuilder builder;
        auto built = TestApp::build(builder);
        ASSERT_TRUE(built.has_value());
        t.emplace(std::move(*built));
        t->run([this](const App&, const RunEvent& e) {
            if (e.kind == RunEvent::Kind::Exit) events.push_back("exit " + std::to_string(e.status));
        });
    }
    testing::TestBackend& backend() { return t->backend(); }
    const App& app() { return t->app(); }
};

TEST_F(Running, ExitRunsTheExitEventOnceThenEndsTheProcess) {
    app().exit(3);
    app().exit(4);
    EXPECT_EQ(events, std::vector<std::string>{"exit 3"});
    EXPECT_EQ(backend().ended_with(), 3);
}

TEST_F(Running, ExitFromAnotherThreadRunsOnTheMainThread) {
    std::thread([this] { app().exit(0); }).join();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(backend().pump_until([&] { return backend().ended_with().has_value(); }));
    EXPECT_EQ(events, std::vector<std::string>{"exit 0"});
}

TEST_F(Running, ClosingTheLastWindowExitsWithZero) {
    EXPECT_TRUE(backend().request_close("main"));
    EXPECT_EQ(backend().ended_with(), 0);
    EXPECT_FALSE(app().window("main").has_value());
}

TEST_F(Running, TerminationAsksTheHandlerWhenThereIsOne) {
    bool answer = false;
    int asked = 0;
    ASSERT_TRUE(app().set_termination_handler([&] {
        ++asked;
        return answer;
    }));
    EXPECT_FALSE(app().set_termination_handler([] { return true; }).has_value());
    EXPECT_FALSE(backend().request_termination());
    EXPECT_FALSE(backend().ended_with().has_value());
    answer = true;
    EXPECT_TRUE(backend().request_termination());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(backend().ended_with(), 0);
}

TEST_F(Running, TerminationWithoutAHandlerQuits) {
    EXPECT_TRUE(backend().request_termination());
    EXPECT_EQ(backend().ended_with(), 0);
}

TEST_F(Running, AStopSignalLeavesThroughTheExitEventWithTheSignalStatus) {
    backend().stop_signal(15);
    EXPECT_EQ(events, std::vector<std::string>{"exit 143"});
    EXPECT_EQ(backend().ended_with(), 143);
}

TEST_F(Running, SwipesReachEverySwipeHandler) {
    std::vector<double> seen;
    app().add_swipe_handler([&](double dx) { seen.push_back(dx); });
    app().add_swipe_handler([&](double dx) { seen.push_back(-dx); });
    backend().swipe(1.5);
    EXPECT_EQ(seen, (std::vector<double>{1.5, -1.5}));
}

TEST_F(Running, CallsFromAnotherThreadArePostedInCallOrder) {
    std::vector<std::string> log;
    std::thread other([&] {
        auto main = *app().window("main");
        EXPECT_TRUE(main.perform(Navigate{"http://127.0.0.1:1/a"}).has_value());
        app().run_on_main_thread([&] { log.push_back("task"); });
        EXPECT_TRUE(main.perform(SetTitle{"t"}).has_value());
        EXPECT_TRUE(main.perform(Navigate{"http://127.0.0.1:1/b"}).has_value());
    });
    other.join();
    // Nothing ran yet: the other thread only queued its calls.
    EXPECT_TRUE(backend().window("main").navigations.empty());
    EXPECT_TRUE(log.empty());
    backend().pump();
    EXPECT_EQ(backend().window("main").navigations,
              (std::vector<std::string>{"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"}));
    EXPECT_EQ(log, std::vector<std::string>{"task"});
    const auto& calls = backend().window("main").calls;
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"navigate", "set_title", "navigate"}));
}

TEST_F(Running, ValueCallsFromAnotherThreadWaitForTheMainThread) {
    backend().window("main").position = {40, 50};
    std::optional<base::Result<Position>> got;
    std::atomic<bool> done{false};
    std::thread other([&] {
        got = app().window("main")->outer_position();
        done = true;
    });
    ASSERT_TRUE(backend().pump_until([&] { return done.load(); }));
    other.join();
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ(**got, (Position{40, 50}));
}

TEST_F(Running, OnTheMainThreadCallsRunAtOnce) {
    bool ran = false;
    app().run_on_main_thread([&] { ran = true; });
    EXPECT_TRUE(ran);
    bool queued = false;
    app().post_to_main_queue([&] { queued = true; });
    EXPECT_FALSE(queued);
    backend().pump();
    EXPECT_TRUE(queued);
}

TEST_F(Running, AGoneWindowGivesErrors) {
    auto main = *app().window("main");
    backend().destroy_window("main");
    EXPECT_FALSE(main.perform(Navigate{"x"}).has_value());
    EXPECT_FALSE(main.url().has_value());
    EXPECT_FALSE(main.is_maximized().has_value());
}

// Queued actions find their window again when they run: one closed in the
// meantime is not touched (ASan sees a stale window object).
TEST_F(Running, AnActionQueuedForAWindowThatClosesBeforeItRunsIsDropped) {
    auto main = *app().window("main");
    std::thread([&] { EXPECT_TRUE(main.perform(SetTitle{"late"}).has_value()); }).join();
    backend().destroy_window("main");
    EXPECT_GE(backend().pump(), 1u);
    EXPECT_FALSE(main.perform(SetTitle{"later"}).has_value());
}

TEST_F(Running, AfterExitValueCallsFromOtherThreadsFailInsteadOfWaiting) {
    auto main = *app().window("main");
    app().exit(0);
    std::optional<base::Result<std::string>> got;
    std::thread([&] { got = main.url(); }).join();  // nobody pumps: it must not wait
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().text, "the application has ended");
}

TEST_F(Running, MessagesAndOpenerGoToTheBackend) {
    bool confirmed = false;
    app().show_message(
        MessageDialog{"Quit talvenix?", "text", MessageDialog::Kind::Warning, {{"Quit", "Cancel"}}, {}},
        [&](bool yes) { confirmed = yes; });
    ASSERT_EQ(backend().messages.size(), 1u);
    EXPECT_EQ(backend().messages[0].dialog.title, "Quit talvenix?");
    backend().answer_message(0, true);
    EXPECT_TRUE(confirmed);

    EXPECT_TRUE(app().open_url("https://talvenix.app/").has_value());
    backend().open_url_error = "no handler";
    auto failed = app().open_url("https://talvenix.app/");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text, "no handler");
    EXPECT_EQ(backend().opened_urls, std::vector<std::string>{"https://talvenix.app/"});
}

}  // namespace
}  // namespace host
