/*
 * Tests panic reporting: installable hooks, the default stderr report, thread names, and threads
 * started by spawn_detached that survive failures. The fixture's TearDown passes nullptr to
 * set_panic_hook, which brings back the default hook, so no test leaks its hook into the next.
 * Hooks run before panic throws base::Panic, and several tests depend on that order. Waits on
 * detached threads go through promises with a long timeout, so a lost event fails the test without
 * hanging it.
 */
#include "base/panic.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Every test leaves the default hook in place for the next.
class PanicTest : public testing::Test {
protected:
    void TearDown() override { base::set_panic_hook(nullptr); }
};

// Generous bound so a slow machine does not fail; the wait ends as soon as the event arrives.
constexpr auto patience = std::chrono::seconds(30);

// The hook must run exactly once, before the exception reaches the catch block.
TEST_F(PanicTest, HookGetsMessageAndLocationThenPanicThrows) {
    base::PanicInfo seen;
    int calls = 0;
    base::set_panic_hook([&](const base::PanicInfo& info) {
        seen = info;
        ++calls;
    });
    const auto here = std::source_location::current();
    try {
        base::panic("it broke");
        FAIL() << "panic returned";
    } catch (const base::Panic& p) {
        EXPECT_EQ(p.info.message, "it broke");
        EXPECT_STREQ(p.what(), "it broke");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.message, "it broke");
    EXPECT_EQ(seen.file, here.file_name());
    // The panic call sits two lines below `here`, so the reported location must be the caller's
    // line and not a line inside panic.
    EXPECT_EQ(seen.line, here.line() + 2);
    EXPECT_GT(seen.column, 0u);
}

TEST_F(PanicTest, DefaultHookWritesTheReport) {
    base::PanicInfo info{"bad state", "src/x.cpp", 12, 7};
    testing::internal::CaptureStderr();
    base::run_panic_hook(info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "thread 'main' panicked at src/x.cpp:12:7:\nbad state\n");
}

// A thread that never called set_thread_name reports "unnamed". Naming a worker leaves the test
// thread's name "main".
TEST_F(PanicTest, DefaultHookNamesTheThread) {
    std::string unnamed, named;
    std::thread([&] { unnamed = base::current_thread_name(); }).join();
    std::thread([&] {
        base::set_thread_name("watcher");
        named = base::current_thread_name();
    }).join();
    EXPECT_EQ(unnamed, "unnamed");
    EXPECT_EQ(named, "watcher");
    EXPECT_EQ(base::current_thread_name(), "main");
}

TEST_F(PanicTest, SpawnDetachedRunsTheBody) {
    std::promise<int> done;
    auto result = done.get_future();
    base::spawn_detached("runs-body", [&done] { done.set_value(42); });
    ASSERT_EQ(result.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(result.get(), 42);
}

// A failure inside the detached thread reaches the hook, ends only that
// thread, and leaves the process (and later threads) running.
TEST_F(PanicTest, SpawnDetachedSurvivesFailuresInTheThread) {
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* message;
    } cases[] = {
        {"panic", [] { base::panic("thread panic"); }, "thread panic"},
        {"exception", [] { throw std::runtime_error("thrown"); }, "thrown"},
        {"other", [] { throw 7; }, "unknown exception"},
    };
    for (auto& c : cases) {
        // The promise is shared with the hook, so it stays alive even if the detached thread calls
        // the hook after this iteration ends.
        auto reported = std::make_shared<std::promise<base::PanicInfo>>();
        base::set_panic_hook([reported](const base::PanicInfo& info) { reported->set_value(info); });
        base::spawn_detached("fails", c.body);
        auto f = reported->get_future();
        ASSERT_EQ(f.wait_for(patience), std::future_status::ready) << c.what;
        base::PanicInfo info = f.get();
        EXPECT_EQ(info.message, c.message) << c.what;
        // The file is filled in even for plain throws that never went through panic. An exception
        // that is not a std::exception is reported as "unknown exception".
        EXPECT_FALSE(info.file.empty()) << c.what;
    }
    base::set_panic_hook(nullptr);

    // After three failing threads, a new detached thread must still run, which shows the process
    // and the spawn machinery kept going.
    std::promise<void> later;
    base::spawn_detached("later", [&later] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(patience), std::future_status::ready);
}

// The default report of a worker's panic names the worker, and so does the
// system (ps, a debugger), cut to the 15 bytes it keeps.
TEST_F(PanicTest, AWorkersPanicReportNamesItsThread) {
    // The system keeps thread names in 16 bytes including the terminator, so
    // "a-name-longer-than-fifteen" becomes its first 15 bytes in both the report and
    // pthread_getname_np.
    struct Case {
        std::string given;
        std::string reported;
    } cases[] = {
        {"server-watcher", "server-watcher"},
        {"a-name-longer-than-fifteen", "a-name-longer-t"},
    };
    for (const auto& c : cases) {
        // Set while the panic unwinds, so after the report was written.
        auto system_name = std::make_shared<std::promise<std::string>>();
        testing::internal::CaptureStderr();
        base::spawn_detached(c.given, [system_name] {
            // This destructor runs while the panic unwinds, after the hook has written its report,
            // so once the promise is ready the captured stderr holds the whole report.
            struct Unwound {
                std::promise<std::string>& named;
                ~Unwound() {
                    char name[16] = {};
                    pthread_getname_np(pthread_self(), name, sizeof name);
                    named.set_value(name);
                }
            } unwound{*system_name};
            base::panic("worker broke");
        });
        auto f = system_name->get_future();
        const bool ended = f.wait_for(patience) == std::future_status::ready;
        // The capture is read before the ASSERT, so stderr is always released even when the wait
        // timed out.
        const std::string report = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended) << c.given;
        EXPECT_TRUE(
            report.starts_with("thread '" + c.reported + "' panicked at tests/unit/base/panic_test.cpp:"))
            << report;
        EXPECT_TRUE(report.ends_with(":\nworker broke\n")) << report;
        EXPECT_EQ(f.get(), c.reported);
    }
}

// The first hook installs a second one while it is running. The second report must go to the new
// hook, so replacing the hook from inside a hook must take effect and must not block.
TEST_F(PanicTest, HookMayBeReplacedFromInsideTheHook) {
    int second = 0;
    base::set_panic_hook(
        [&](const base::PanicInfo&) { base::set_panic_hook([&](const base::PanicInfo&) { ++second; }); });
    base::run_panic_hook({"one", "f", 1, 1});
    base::run_panic_hook({"two", "f", 1, 1});
    EXPECT_EQ(second, 1);
}

}  // namespace
