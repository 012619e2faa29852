// The page's own process ending on its own: reloaded once, the stopped look
// when it ends again soon after.

#include "main/supervision/page_crash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "main/supervision/supervision.h"

namespace {

using namespace std::chrono_literals;

// Registered as the LaunchPage; the stopped look is this URL with the query stopped=running.
constexpr const char* launch_url = "talvenix://localhost/index.html";

TEST(PageCrash, ReloadsOnceAndShowsTheStoppedLookWhenItEndsAgainSoon) {
    struct Case {
        const char* name;
        std::vector<std::chrono::seconds> at;  // when each end comes
        std::vector<const char*> outcomes;     // "reload" or "stopped", one per end
    };
    // Times are offsets from one shared start; each case gets a fresh app and PageCrashes, so no
    // history carries over between cases.
    const Case cases[] = {
        {"one end", {0s}, {"reload"}},
        {"again soon", {0s, 5s}, {"reload", "stopped"}},
        {"again just within the window", {0s, supervision::page_crash_window - 1s}, {"reload", "stopped"}},
        {"again once the window has passed", {0s, supervision::page_crash_window}, {"reload", "reload"}},
        {"on the stopped look too", {0s, 5s, 10s}, {"reload", "stopped", "stopped"}},
        {"far apart, then soon", {0s, 100s, 110s}, {"reload", "reload", "stopped"}},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        auto t = make_test_app();
        ASSERT_TRUE(t->app);
        t->app->manage(std::make_shared<supervision::LaunchPage>(supervision::LaunchPage{launch_url}));
        const host::Window window = *t->app->window("main");
        supervision::PageCrashes crashes;
        host::WindowEvent event;
        event.kind = host::WindowEvent::Kind::PageCrashed;
        for (std::size_t i = 0; i < c.at.size(); ++i) {
            // Counts taken before each call, so the checks below see only that call's effect.
            const int reloads = t->main().reloads;
            const std::size_t navigations = t->main().navigations.size();
            // Stderr is captured around each call to check its single log line.
            testing::internal::CaptureStderr();
            supervision::on_page_crashed(*t->app, window, event, crashes, start + c.at[i]);
            const std::string err = testing::internal::GetCapturedStderr();
            const bool reload = std::string(c.outcomes[i]) == "reload";
            EXPECT_EQ(t->main().reloads, reloads + (reload ? 1 : 0)) << c.name << " #" << i;
            if (reload) {
                // A reload leaves the navigations untouched; the stopped look adds exactly one
                // navigation.
                EXPECT_EQ(t->main().navigations.size(), navigations) << c.name << " #" << i;
                EXPECT_EQ(err, "talvenix: the page's process crashed; reloading the page\n") << c.name;
            } else {
                ASSERT_EQ(t->main().navigations.size(), navigations + 1) << c.name << " #" << i;
                EXPECT_EQ(t->main().navigations.back(), std::string(launch_url) + "?stopped=running")
                    << c.name;
                EXPECT_EQ(err, "talvenix: the page's process crashed again; showing the stopped page\n")
                    << c.name;
            }
        }
    }
}

TEST(PageCrash, SaysWhenTheMemoryLimitEndedItAndFindsTheLaunchPageWithoutSupervision) {
    auto t = make_test_app();
    ASSERT_TRUE(t->app);
    const host::Window window = *t->app->window("main");
    supervision::PageCrashes crashes;
    host::WindowEvent event;
    event.kind = host::WindowEvent::Kind::PageCrashed;
    // over_memory_limit changes the wording of both log lines but not the reload-then-stop
    // sequence.
    event.over_memory_limit = true;
    const auto now = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    supervision::on_page_crashed(*t->app, window, event, crashes, now);
    // Found unqualified by argument-dependent lookup, since PageCrashes is in supervision.
    on_page_crashed(*t->app, window, event, crashes, now + 1s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "talvenix: the page's process went over its memory limit; reloading the page\n"
              "talvenix: the page's process went over its memory limit again; showing the stopped page\n");
    // No LaunchPage registered: the local origin's root stands in for it.
    EXPECT_EQ(t->main().navigations, std::vector<std::string>{t->app->local_root_url() + "?stopped=running"});
}

}  // namespace
