// The assembled application on the test backend: what the setup hook, the
// page-load, window-event and run-event handlers do with start-up's hand-over.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app_fixture.h"
#include "config/app_context.h"
#include "host/testing/test_app.h"
#include "main/commands/ipc.h"
#include "main/quit_guard/quit_guard.h"
#include "main/startup/assembly.h"
#include "main/startup/instance.h"
#include "startup_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// A FirstPageLoad cell is filled by the first Started load and keeps that instant from then on.
// Finished loads never fill it, so in "finished before started" the cell is filled at index 1.
TEST(PageLoadHandler, OnlyTheFirstStartedLoadCounts) {
    using Kind = host::PageLoad::Kind;
    struct Case {
        const char* name;
        std::vector<Kind> loads;
        std::optional<std::size_t> sets_at;  // index of the load that fills the cell
    };
    const Case cases[] = {
        {"first started", {Kind::Started, Kind::Finished, Kind::Started}, 0},
        {"finished alone never sets", {Kind::Finished, Kind::Finished}, std::nullopt},
        {"finished before started", {Kind::Finished, Kind::Started}, 1},
    };
    for (const auto& c : cases) {
        supervision::FirstPageLoad cell;
        std::optional<supervision::FirstPageLoad::Clock::time_point> at;
        for (std::size_t i = 0; i < c.loads.size(); ++i) {
            startup::on_page_load(cell, host::PageLoad{c.loads[i], "talvenix://localhost/"});
            // at records the instant the first time the cell holds a value, and the index of that
            // load must equal sets_at.
            if (!at && cell.get()) {
                EXPECT_EQ(c.sets_at, i) << c.name;
                at = cell.get();
            }
            // Every later load must leave the recorded instant unchanged.
            if (at) {
                EXPECT_EQ(cell.get(), at) << c.name << ": a later load changed the instant";
            }
        }
        EXPECT_EQ(at.has_value(), c.sets_at.has_value()) << c.name;
    }
}

TEST(WindowEventHandler, AFailedLoadShowsTheStartFailureOnlyOnTheLaunchPage) {
    struct Case {
        const char* showing;  // the window's document when the load failed
        const char* failed;
        const char* shows;  // the navigation that follows, or nullptr
    };
    const char* app_url = "http://127.0.0.1:8123/?since_launch=5";
    // Only while the window shows the local launch page, an empty document or about:blank does a
    // failed load navigate to the launch page with ?stopped=start. The index.html path is kept
    // when it was the page showing, and the root is used otherwise.
    const Case cases[] = {
        {"talvenix://localhost/index.html", app_url, "talvenix://localhost/index.html?stopped=start"},
        {"", app_url, "talvenix://localhost/?stopped=start"},
        {"about:blank", app_url, "talvenix://localhost/?stopped=start"},
        // The web UI keeps showing; supervision sees to a dead server.
        {app_url, "http://127.0.0.1:8123/settings", nullptr},
        {app_url, "talvenix://localhost/index.html?stopped=running", nullptr},
        // A local page that failed never leads to another.
        {"talvenix://localhost/index.html", "talvenix://localhost/index.html?stopped=running", nullptr},
    };
    for (const auto& c : cases) {
        auto t = make_test_app([](host::AppBuilder& b) {
            // Each app gets its own PageCrashes counter, kept in the mutable lambda and shared by
            // every window event that app receives.
            b.on_window_event([crashes = supervision::PageCrashes{}](const host::App& app,
                                                                     const host::Window& window,
                                                                     host::WindowEvent& event) mutable {
                startup::on_window_event(app, window, event, crashes);
            });
        });
        // With automatic loads off, only fail_load changes what the window goes through.
        t->backend->auto_page_loads = false;
        t->main().document = c.showing;
        const auto before = t->main().navigations.size();
        t->backend->fail_load("main", c.failed);
        t->backend->pump();
        const auto& navigations = t->main().navigations;
        if (c.shows == nullptr) {
            EXPECT_EQ(navigations.size(), before) << c.showing << " / " << c.failed;
        } else {
            ASSERT_EQ(navigations.size(), before + 1) << c.showing << " / " << c.failed;
            EXPECT_EQ(navigations.back(), c.shows);
        }
    }
}

// Gives each test a temporary HOME with its config folder under it. XDG_STATE_HOME is unset, so
// crash records land under HOME/.local/state.
class Assembled : public ::testing::Test {
protected:
    test_support::TempDir home;
    ScopedEnv home_env{"HOME", home.path().c_str()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home.path() / ".config").c_str()};
    ScopedEnv state_env{"XDG_STATE_HOME", nullptr};

    // Builds a hand-over whose early start has already failed with a fixed message, for the given
    // lock state and instance id.
    std::shared_ptr<startup::Handover> handover(bool lock_held, std::string id) {
        auto h = std::make_shared<startup::Handover>();
        h->early = base::fail("could not find the server: unknown path");
        h->instance_id = std::move(id);
        h->lock_held = lock_held;
        return h;
    }
};

TEST_F(Assembled, FailedEarlyStartShowsTheStartPageAndLeavesARecord) {
    auto h = handover(false, "");
    host::AppBuilder builder = startup::assemble(h);
    auto test_app =
        host::testing::TestApp::build(builder, config::build_app_context(commands::app_manifest()));
    ASSERT_TRUE(test_app) << test_app.error().text;
    const int status = test_app->run();
    // A status of -1 means run returned while the app was still running.
    EXPECT_EQ(status, -1) << "still running";
    auto& window = test_app->backend().window("main");
    ASSERT_FALSE(window.navigations.empty());
    EXPECT_NE(window.navigations.back().find("stopped=start"), std::string::npos)
        << window.navigations.back();
    // The start page's load filled the hand-over's first-page-load cell.
    EXPECT_TRUE(h->first_page_load->get()) << "the start page's load was recorded";

    // The launch page may call its three commands and nothing else.
    auto refused = test_app->backend().invoke("main", "update_ready");
    ASSERT_TRUE(refused);
    // Any command outside the launch page's allowed three is refused with this exact ACL text.
    EXPECT_EQ(refused->error, "Command update_ready not allowed by ACL");

    const fs::path crash_dir = home.path() / ".local" / "state" / "talvenix";
    std::vector<std::string> records;
    for (const auto& e : fs::directory_iterator(crash_dir)) records.push_back(read_file(e.path()));
    // The early failure left exactly one record, of kind server_exit, that carries its message.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("\"server_exit\""), std::string::npos);
    EXPECT_NE(records[0].find("could not find the server: unknown path"), std::string::npos);
}

TEST_F(Assembled, AnEndedPageProcessReloadsThePageAndThenShowsTheStoppedLook) {
    auto h = handover(false, "");
    host::AppBuilder builder = startup::assemble(h);
    auto test_app =
        host::testing::TestApp::build(builder, config::build_app_context(commands::app_manifest()));
    ASSERT_TRUE(test_app) << test_app.error().text;
    (void)test_app->run();
    auto& window = test_app->backend().window("main");
    const auto navigations = window.navigations.size();
    host::WindowEvent crashed;
    crashed.kind = host::WindowEvent::Kind::PageCrashed;
    // Captures stderr to keep the crash reports out of the test output. It is read back and
    // discarded below.
    testing::internal::CaptureStderr();
    test_app->backend().send_window_event("main", crashed);
    EXPECT_EQ(window.reloads, 1);
    test_app->backend().send_window_event("main", crashed);
    (void)testing::internal::GetCapturedStderr();
    // The second crash does not reload again. Instead it navigates once to the launch page with
    // ?stopped=running.
    EXPECT_EQ(window.reloads, 1);
    ASSERT_EQ(window.navigations.size(), navigations + 1);
    EXPECT_EQ(window.navigations.back(), "talvenix://localhost/index.html?stopped=running");
}

TEST_F(Assembled, ExitReleasesTheSocketOnlyWhenThisLaunchHoldsTheLock) {
    test_support::TempDir runtime;
    for (const bool held : {true, false}) {
        const std::string id = (home.path() / (held ? "held" : "not-held")).string();
        // The socket's path is the instance base for this id with ".sock" appended.
        const fs::path sock = fs::path(startup::instance::base(runtime.path(), id).string() + ".sock");
        std::optional<base::UniqueFd> listener;
        if (held) {
            // When the lock is held, a real claim makes the socket and its listener. When it is
            // not held, a plain file sits at the same path and stands for another launch's socket.
            auto claim = startup::instance::claim(id, startup::instance::ClaimOptions{runtime.path(), false});
            ASSERT_TRUE(claim && claim->has_value());
            listener = std::move(**claim);
        } else {
            std::ofstream(sock) << "";
        }
        auto h = handover(held, id);
        host::AppBuilder builder = startup::assemble(h);
        auto test_app =
            host::testing::TestApp::build(builder, config::build_app_context(commands::app_manifest()));
        ASSERT_TRUE(test_app) << test_app.error().text;
        const host::App app = test_app->app();
        // Posted before run, so exit takes effect once the event loop is running.
        test_app->backend().post([app] { app.exit(0); });  // once the loop runs
        EXPECT_EQ(test_app->run([&](const host::App& a, const host::RunEvent& e) {
            startup::on_run_event(a, e, id, held);
        }),
                  0);
        // The exit handler removes the socket only when this launch holds the lock. The other
        // launch's file must survive.
        EXPECT_EQ(fs::exists(sock), !held) << (held ? "held" : "not held");
        std::error_code ec;
        // Cleanup ignores errors, since the socket may already be gone.
        fs::remove(sock, ec);
    }
}

TEST_F(Assembled, KnocksQueuedForTheMainThreadBringTheWindowForwardOnce) {
    auto h = handover(false, "");
    host::AppBuilder builder = startup::assemble(h);
    auto test_app =
        host::testing::TestApp::build(builder, config::build_app_context(commands::app_manifest()));
    ASSERT_TRUE(test_app) << test_app.error().text;
    auto& backend = test_app->backend();
    backend.pump();
    auto& window = backend.window("main");
    auto focused = [&] { return std::count(window.calls.begin(), window.calls.end(), "set_focus"); };
    const auto knock = startup::knock_handler(test_app->app());

    // From the listener's thread, while the main thread is busy elsewhere.
    std::thread([&] {
        // Ten thousand knocks from another thread while the main thread is not pumping must queue
        // a single task.
        for (int i = 0; i < 10'000; ++i) knock();
    }).join();
    // pump returns how many tasks it ran, and the window received exactly one set_focus call.
    EXPECT_EQ(backend.pump(), 1u) << "one task queued for ten thousand knocks";
    EXPECT_EQ(focused(), 1);

    // Once the queued task has run, the next knock queues a new one and focuses the window again.
    std::thread(knock).join();
    backend.pump();
    EXPECT_EQ(focused(), 2) << "a knock after the window came forward counts again";
}
