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

std::unique_ptr<HostedApp> app_with_guard() {
    return make_test_app([](host::AppBuilder& b) { b.manage(std::make_shared<quit_guard::QuitGuard>()); });
}

// The termination handler's app is process-wide and set once, so its whole
// life (before install, install, a second install) is checked in a fresh
// process of this test binary, whatever other tests installed before.
void termination_hook_life() {
    auto check = [](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            std::exit(1);
        }
    };
    check(desktop::should_terminate(), "nothing installed: the termination goes ahead");

    auto t = app_with_guard();
    check(t->app.has_value(), "app built");
    desktop::install(*t->app);
    check(t->backend->request_termination(), "an idle quit goes ahead");
    check(t->app->state<quit_guard::QuitGuard>().approved, "the request went through the guard");

    auto other = app_with_guard();
    check(other->app.has_value(), "second app built");
    desktop::install(*other->app);
    check(desktop::should_terminate(), "the first app still answers");
    check(!other->app->state<quit_guard::QuitGuard>().approved, "the second install changed nothing");
    std::exit(0);
}

TEST(TerminationHookDeathTest, AsksTheQuitGuardOnceInstalledAndASecondInstallChangesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(termination_hook_life(), ::testing::ExitedWithCode(0), "");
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
    t->backend->delivered.clear();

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
    ASSERT_TRUE(t->app
                    ->run_on_main_thread([&] {
                        desktop::on_main_queue(*t->app, [&] {
                            order.push_back("queued task");
                            ran_on = std::this_thread::get_id();
                        });
                        order.push_back("step returned");
                    })
                    .has_value());
    t->backend->pump();
    EXPECT_EQ(order, (std::vector<std::string>{"step returned", "queued task"}));
    EXPECT_EQ(ran_on, std::this_thread::get_id());

    std::atomic<bool> from_thread{false};
    std::thread([&] {
        desktop::on_main_queue(*t->app, [&] { from_thread = std::this_thread::get_id() == ran_on; });
    }).join();
    EXPECT_TRUE(pump_until_true(*t, [&] { return from_thread.load(); }));
}

}  // namespace
