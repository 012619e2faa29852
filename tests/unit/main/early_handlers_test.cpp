// The assembled application on the test backend: what the setup hook, the
// page-load handler and the run-event handler do with start-up's hand-over.

#include <gtest/gtest.h>

#include "config/app_context.h"
#include "host/testing/test_app.h"
#include "main/quit_guard/quit_guard.h"
#include "main/startup/assembly.h"
#include "main/startup/instance.h"
#include "startup_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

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
        FirstPageLoad cell;
        std::optional<FirstPageLoad::Clock::time_point> at;
        for (std::size_t i = 0; i < c.loads.size(); ++i) {
            on_page_load(cell, host::PageLoad{c.loads[i], "talvenix://localhost/"});
            if (!at && cell.get()) {
                EXPECT_EQ(c.sets_at, i) << c.name;
                at = cell.get();
            }
            if (at) {
                EXPECT_EQ(cell.get(), at) << c.name << ": a later load changed the instant";
            }
        }
        EXPECT_EQ(at.has_value(), c.sets_at.has_value()) << c.name;
    }
}

class Assembled : public ::testing::Test {
protected:
    test_support::TempDir home;
    ScopedEnv home_env{"HOME", home.path().c_str()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home.path() / ".config").c_str()};
    ScopedEnv state_env{"XDG_STATE_HOME", nullptr};

    std::shared_ptr<Handover> handover(bool lock_held, std::string id) {
        auto h = std::make_shared<Handover>();
        h->early = base::fail("could not find the server: unknown path");
        h->instance_id = std::move(id);
        h->lock_held = lock_held;
        return h;
    }
};

TEST_F(Assembled, FailedEarlyStartShowsTheStartPageAndLeavesARecord) {
    auto h = handover(false, "");
    host::AppBuilder builder = assemble(h);
    auto test_app = host::testing::TestApp::build(builder, config::build_app_context());
    ASSERT_TRUE(test_app) << test_app.error().text;
    const int status = test_app->run();
    EXPECT_EQ(status, -1) << "still running";
    auto& window = test_app->backend().window("main");
    ASSERT_FALSE(window.navigations.empty());
    EXPECT_NE(window.navigations.back().find("stopped=start"), std::string::npos)
        << window.navigations.back();
    EXPECT_TRUE(h->first_page_load->get()) << "the start page's load was recorded";

    // The launch page may call its three commands and nothing else.
    auto refused = test_app->backend().invoke("main", "update_ready");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, "Command update_ready not allowed by ACL");

    const fs::path crash_dir = home.path() / ".local" / "state" / "talvenix";
    std::vector<std::string> records;
    for (const auto& e : fs::directory_iterator(crash_dir)) records.push_back(read_file(e.path()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("\"server_exit\""), std::string::npos);
    EXPECT_NE(records[0].find("could not find the server: unknown path"), std::string::npos);
}

TEST_F(Assembled, AnEndedPageProcessReloadsThePageAndThenShowsTheStoppedLook) {
    auto h = handover(false, "");
    host::AppBuilder builder = assemble(h);
    auto test_app = host::testing::TestApp::build(builder, config::build_app_context());
    ASSERT_TRUE(test_app) << test_app.error().text;
    (void)test_app->run();
    auto& window = test_app->backend().window("main");
    const auto navigations = window.navigations.size();
    host::WindowEvent crashed;
    crashed.kind = host::WindowEvent::Kind::PageCrashed;
    testing::internal::CaptureStderr();
    test_app->backend().send_window_event("main", crashed);
    EXPECT_EQ(window.reloads, 1);
    test_app->backend().send_window_event("main", crashed);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.reloads, 1);
    ASSERT_EQ(window.navigations.size(), navigations + 1);
    EXPECT_EQ(window.navigations.back(), "talvenix://localhost/index.html?stopped=running");
}

TEST_F(Assembled, ExitReleasesTheSocketOnlyWhenThisLaunchHoldsTheLock) {
    for (const bool held : {true, false}) {
        const std::string id = (home.path() / (held ? "held" : "not-held")).string();
        const fs::path sock = fs::path(instance::base(id).string() + ".sock");
        std::ofstream(sock) << "";
        auto h = handover(held, id);
        host::AppBuilder builder = assemble(h);
        auto test_app = host::testing::TestApp::build(builder, config::build_app_context());
        ASSERT_TRUE(test_app) << test_app.error().text;
        const host::App app = test_app->app();
        test_app->backend().post([app] { app.exit(0); });  // once the loop runs
        EXPECT_EQ(
            test_app->run([&](const host::App& a, const host::RunEvent& e) { on_run_event(a, e, id, held); }),
            0);
        EXPECT_EQ(fs::exists(sock), !held) << (held ? "held" : "not held");
        std::error_code ec;
        fs::remove(sock, ec);
    }
}
