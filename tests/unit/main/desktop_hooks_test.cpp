/*
 * Checks the desktop hooks on a test app with a hand-driven backend, where pump runs whatever work
 * is queued. install routes the backend's termination request through the QuitGuard of the app it
 * was given, and installing twice changes nothing. install_swipe_navigation turns horizontal
 * swipes into "nav-back" and "nav-forward" events with a null payload. on_main_queue defers a task
 * to the main thread until the step that queued it has returned, whichever thread it is called
 * from.
 */
#include "main/desktop/desktop_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "main/commands/capabilities.h"
#include "main/quit_guard/quit_guard.h"

namespace {

using namespace std::chrono_literals;

// Builds a test app that manages a fresh QuitGuard, whose approved flag starts false.
std::unique_ptr<HostedApp> app_with_guard() {
    return make_test_app([](host::AppBuilder& b) { b.manage(std::make_shared<quit_guard::QuitGuard>()); });
}

// Each app's termination request asks that app's own guard; a second install
// on the same app changes nothing.
TEST(TerminationHook, AsksTheAppsOwnQuitGuardAndASecondInstallChangesNothing) {
    auto t = app_with_guard();
    ASSERT_TRUE(t->app.has_value());
    // Installing twice must not route the request twice or break it.
    desktop::install(*t->app);
    desktop::install(*t->app);
    EXPECT_TRUE(t->backend->request_termination()) << "an idle quit goes ahead";
    // approved is set only when the request passed through the guard.
    EXPECT_TRUE(t->app->state<quit_guard::QuitGuard>().approved) << "the request went through the guard";

    auto other = app_with_guard();
    ASSERT_TRUE(other->app.has_value());
    EXPECT_FALSE(other->app->state<quit_guard::QuitGuard>().approved)
        << "the first app's install left it alone";
    desktop::install(*other->app);
    EXPECT_TRUE(other->backend->request_termination());
    EXPECT_TRUE(other->app->state<quit_guard::QuitGuard>().approved);
}

TEST(SwipeNavigation, SendsTheGoMenusEventsWithANullPayload) {
    auto t = make_test_app();
    ASSERT_TRUE(t->app);
    desktop::install_swipe_navigation(*t->app);
    // A page that listens to both events: the web UI with its capability.
    ASSERT_TRUE(t->app->add_capability(commands::page_capability("http://127.0.0.1:8123/")).has_value());
    t->backend->load_page("main", "http://127.0.0.1:8123/");
    t->backend->pump();
    for (const char* event : {"nav-back", "nav-forward"}) {
        auto reply =
            t->backend->invoke("main", "event.listen",
                               base::json::Value::object({{"event", base::json::Value::from_string(event)}}));
        ASSERT_TRUE(reply && reply->ok) << event << (reply ? reply->error : "");
    }
    // Drops anything delivered while the listeners were being set up, so only the swipe events are
    // counted below.
    t->backend->delivered.clear();

    // Only 2.5 and -1.0 produce events, in that order: back, then forward. A zero delta and NaN
    // produce nothing.
    for (double dx : {2.5, -1.0, 0.0, std::nan("")}) t->backend->swipe(dx);
    t->backend->pump();
    ASSERT_EQ(t->backend->delivered.size(), 2u);
    EXPECT_EQ(t->backend->delivered[0].event, "nav-back");
    EXPECT_EQ(t->backend->delivered[0].payload_json, "null");
    EXPECT_EQ(t->backend->delivered[1].event, "nav-forward");
    EXPECT_EQ(t->backend->delivered[1].payload_json, "null");
}

TEST(MainQueue, ATaskRunsOnTheMainThreadOnlyAfterTheCurrentStep) {
    auto t = make_test_app();
    ASSERT_TRUE(t->app);
    std::vector<std::string> order;
    std::thread::id ran_on;
    // Queued from the main thread, inside a task: it must wait for that task to return.
    t->app->run_on_main_thread([&] {
        desktop::on_main_queue(*t->app, [&] {
            order.push_back("queued task");
            ran_on = std::this_thread::get_id();
        });
        order.push_back("step returned");
    });
    t->backend->pump();
    EXPECT_EQ(order, (std::vector<std::string>{"step returned", "queued task"}));
    EXPECT_EQ(ran_on, std::this_thread::get_id());

    std::atomic<bool> from_thread{false};
    // The flag becomes true only if the task ran on the main thread id recorded above.
    std::thread([&] {
        desktop::on_main_queue(*t->app, [&] { from_thread = std::this_thread::get_id() == ran_on; });
    }).join();
    EXPECT_TRUE(pump_until_true(*t, [&] { return from_thread.load(); }));
}

}  // namespace
