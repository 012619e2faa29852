/*
 * Tests quit_guard::quit_requested, which decides whether the shell may quit or restart. With no
 * ServerSupervisor, or one without a port, it approves at once. Otherwise it asks the server's
 * activity endpoint, and only a readable answer naming known busy kinds refuses: it raises and
 * focuses the main window and queues a warning dialog. QuitGuard's approved, restart and asking
 * fields carry the outcome between requests. Approval sticks, an open dialog turns later requests
 * into bringing the window forward, and confirming approves and ends the app with status 0. The
 * tests drive the fake backend with pump() and answer_message().
 */
#include "main/quit_guard/quit_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "main/supervision/supervision.h"
#include "socket_fixture.h"

namespace {

using namespace std::chrono_literals;

// A 200 answer carrying the given JSON body, with no length header, so its end is the close.
std::string http_200(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
}

class QuitGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts from a fresh app managing its own QuitGuard, so no guard state carries
        // over between tests.
        t = make_test_app([&](host::AppBuilder& b) { b.manage(std::make_shared<quit_guard::QuitGuard>()); });
        ASSERT_TRUE(t->app);
    }

    // A ServerSupervisor whose server reported `port` (none: still starting).
    void register_backend(std::optional<std::uint16_t> port) {
        // Each shared cell is made fresh. The port value is what the guard goes by: nullopt stands
        // for a server that has not reported a port yet.
        auto b = std::make_shared<supervision::ServerSupervisor>();
        b->supervised = std::make_shared<supervision::SupervisedCell>();
        b->shutting_down = std::make_shared<std::atomic<bool>>(false);
        b->port = std::make_shared<supervision::PortCell>();
        b->port->value = port;
        ASSERT_TRUE(t->app->manage<supervision::ServerSupervisor>(b));
    }

    quit_guard::QuitGuard& guard() { return t->app->state<quit_guard::QuitGuard>(); }
    // `restart` picks between a quit request and a restart request.
    bool ask(bool restart = false) { return quit_guard::quit_requested(*t->app, restart); }
    // Counts the set_focus calls on the fake main window, the trace left each time a request
    // brings the window forward.
    int forward_calls() {
        int n = 0;
        for (const auto& c : t->main().calls) n += c == "set_focus";
        return n;
    }

    std::unique_ptr<HostedApp> t;
};

TEST_F(QuitGuardTest, WithoutABackendOrAPortTheQuitGoesAheadAndIsRemembered) {
    // With nothing registered, the guard approves at once and stores the restart flag of that
    // request.
    EXPECT_TRUE(ask(true));
    EXPECT_TRUE(guard().approved);
    EXPECT_TRUE(guard().restart);
    // Once approved, every later request passes and restart keeps its value.
    EXPECT_TRUE(ask(false));
    EXPECT_TRUE(guard().restart);
    // No dialog was queued.
    EXPECT_TRUE(t->backend->messages.empty());
}

TEST_F(QuitGuardTest, AServerStillStartingIsNotAsked) {
    register_backend(std::nullopt);
    // With no port there is nothing to ask, so the quit is approved without a connection.
    EXPECT_TRUE(ask());
    EXPECT_FALSE(guard().restart);
}

struct AllowCase {
    const char* name;
    std::string answer;  // empty: accept and never answer
};

class QuitGuardAllows : public QuitGuardTest, public ::testing::WithParamInterface<AllowCase> {};

// Anything but a readable busy answer lets the quit go ahead, silently.
TEST_P(QuitGuardAllows, WhenTheServerIsIdleOrCannotSayOtherwise) {
    const auto& c = GetParam();
    ActivityServer server([&](int fd) {
        // An empty answer holds the connection open without writing until teardown, so only the
        // guard's own deadline ends the query.
        if (c.answer.empty()) {
            while (!server.stopping()) std::this_thread::sleep_for(10ms);
            return;
        }
        ActivityServer::send_all(fd, c.answer);
    });
    register_backend(server.port());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(ask());
    // None of these failures writes anything to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // A single connection shows that the guard asked once and did not retry.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(guard().approved);
    EXPECT_TRUE(t->backend->messages.empty());
}

// Unknown or differently capitalised kinds do not count as busy. A busy body under a non-200
// status, text that is not HTTP, a body with invalid UTF-8 and a server that never answers all
// count as unreadable, which allows the quit too.
INSTANTIATE_TEST_SUITE_P(
    Answers, QuitGuardAllows,
    ::testing::Values(
        AllowCase{"idle", http_200(R"({"stopping":[]})")},
        AllowCase{"unknown_kind_only", http_200(R"({"stopping":[{"kind":"indexing"}]})")},
        AllowCase{"capitalised_kind", http_200(R"({"stopping":[{"kind":"Copying"}]})")},
        AllowCase{"status_503", "HTTP/1.1 503 Busy\r\n\r\n{\"stopping\":[{\"kind\":\"setup\"}]}"},
        AllowCase{"garbage", "this is not an HTTP answer\r\n"},
        AllowCase{"invalid_utf8", "HTTP/1.0 200 OK\r\n\r\n{\"stopping\":[{\"kind\":\"\xff\"}]}"},
        AllowCase{"hangs", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuitGuardTest, NobodyListeningOnThePortAllows) {
    register_backend(closed_port());
    EXPECT_TRUE(ask());
}

// Every connection gets two known busy kinds, exporting then copying, so every request finds work
// in progress.
class BusyServer : public QuitGuardTest {
protected:
    void SetUp() override {
        QuitGuardTest::SetUp();
        server = std::make_unique<ActivityServer>([](int fd) {
            ActivityServer::send_all(
                fd,
                http_200(
                    R"({"stopping":[{"kind":"exporting","session":"a"},{"kind":"copying","session":null}]})"));
        });
        register_backend(server->port());
    }
    std::unique_ptr<ActivityServer> server;
};

TEST_F(BusyServer, RefusesBringsTheWindowForwardAndAsksWithTheReasonsInTableOrder) {
    t->main().minimized = true;
    // The first request refuses and sets asking. The dialog shows up in messages only after
    // pump(), so it is queued, not shown within the call.
    EXPECT_FALSE(ask());
    EXPECT_TRUE(guard().asking);
    EXPECT_FALSE(guard().approved);
    t->backend->pump();
    ASSERT_EQ(t->backend->messages.size(), 1u);
    const auto& d = t->backend->messages[0].dialog;
    EXPECT_EQ(d.title, "Quit talvenix?");
    // The reasons follow the guard's own table order, copying before exporting, not the order the
    // server listed them in.
    EXPECT_EQ(d.text, "Copying from the camera will be cancelled.\nThe export will be cancelled.");
    EXPECT_EQ(d.kind, host::MessageDialog::Kind::Warning);
    ASSERT_TRUE(d.buttons);
    EXPECT_EQ(d.buttons->first, "Quit");
    EXPECT_EQ(d.buttons->second, "Cancel");
    EXPECT_TRUE(d.destructive) << "quitting cancels the work";
    ASSERT_TRUE(d.parent);
    EXPECT_EQ(d.parent->label(), "main");
    // The refusal also restores the minimised main window and focuses it; that window is the
    // dialog's parent.
    EXPECT_FALSE(t->main().minimized);
    EXPECT_TRUE(t->main().focused);
}

TEST_F(BusyServer, WhileTheDialogIsOpenARequestOnlyBringsTheWindowForward) {
    EXPECT_FALSE(ask());
    t->backend->pump();
    // The count is taken after the first request, so only the second request's set_focus calls
    // raise it.
    int forward_before = forward_calls();
    EXPECT_FALSE(ask());
    t->backend->pump();
    EXPECT_EQ(t->backend->messages.size(), 1u) << "no second dialog";
    EXPECT_EQ(server->connections(), 1) << "the server is not asked again";
    EXPECT_GT(forward_calls(), forward_before);
}

TEST_F(BusyServer, CancelLeavesTheShellRunningAndTheNextRequestAsksAgain) {
    EXPECT_FALSE(ask());
    t->backend->pump();
    // Answering false is Cancel: asking clears, approval stays false, and no exit is recorded
    // after the pump.
    t->backend->answer_message(0, false);
    EXPECT_FALSE(guard().asking);
    EXPECT_FALSE(guard().approved);
    t->backend->pump();
    EXPECT_EQ(t->backend->ended_with(), std::nullopt);

    EXPECT_FALSE(ask());
    // With no dialog open, the guard queries the server again, giving a second connection and a
    // second dialog.
    EXPECT_EQ(server->connections(), 2);
    t->backend->pump();
    EXPECT_EQ(t->backend->messages.size(), 2u);
}

TEST_F(BusyServer, ConfirmingExitsWithZeroAndLaterRequestsPass) {
    EXPECT_FALSE(ask(false));
    t->backend->pump();
    t->backend->answer_message(0, true);
    EXPECT_TRUE(guard().approved);
    EXPECT_FALSE(guard().restart);
    EXPECT_FALSE(guard().asking);
    // The exit passes through the event loop, so the test pumps until the fake backend records an
    // exit code.
    ASSERT_TRUE(pump_until_true(*t, [&] { return t->backend->ended_with().has_value(); }));
    EXPECT_EQ(t->backend->ended_with(), 0);
    // Once approved, a request passes at once, and restart keeps the value of the confirmed quit.
    EXPECT_TRUE(ask(true));
    EXPECT_FALSE(guard().restart) << "the restart of the approved quit stays";
}

TEST_F(BusyServer, ARestartAsksToRestartAndConfirmingMarksTheQuitAsARestart) {
    EXPECT_FALSE(ask(true));
    t->backend->pump();
    ASSERT_EQ(t->backend->messages.size(), 1u);
    const auto& d = t->backend->messages[0].dialog;
    // A restart request changes both the title and the confirming button.
    EXPECT_EQ(d.title, "Restart talvenix?");
    ASSERT_TRUE(d.buttons);
    EXPECT_EQ(d.buttons->first, "Restart");
    EXPECT_EQ(d.buttons->second, "Cancel");
    EXPECT_TRUE(d.destructive) << "restarting cancels the work too";
    t->backend->answer_message(0, true);
    EXPECT_TRUE(guard().restart);
    EXPECT_TRUE(guard().approved);
}

TEST_F(BusyServer, ADialogOpenedByACloseIsNotTurnedIntoARestart) {
    EXPECT_FALSE(ask(false));
    // The open dialog keeps the kind of request that opened it, so confirming approves a plain
    // quit with restart false.
    EXPECT_FALSE(ask(true)) << "a restart while the dialog is open only brings the window forward";
    t->backend->pump();
    t->backend->answer_message(0, true);
    EXPECT_FALSE(guard().restart);
}

}  // namespace
