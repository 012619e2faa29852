/*
 * Tests supervision::start_backend and its watcher over a real server process, with the test
 * writing the server's stdout lines through a line channel. A valid port line grants the page
 * capability, then navigates the main window to the port with since_launch measured from the first
 * page load, and runs one automatic update check. No port line in time, a bad line, or a closed
 * stdout kills the group, records a crash and shows the start page. A death after the port shows
 * the running-stop page with the status. Exit code 3 before any port hands the launch URL to the
 * updater instead. Hooks put what they are given into a shared Handed record under its mutex. A
 * stop() at exit ends supervision without any report.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "main/commands/capabilities.h"
#include "main/supervision/exit_status.h"
#include "main/supervision/port.h"
#include "main/supervision/supervision.h"
#include "process_fixture.h"

namespace {

using namespace std::chrono_literals;

// What the watcher handed to the crash records and the updater.
struct Handed {
    std::mutex mutex;
    std::vector<std::string> crash_records;
    std::vector<std::string> newer_catalog;  // launch URLs
    // Counts automatic update checks, which the tests expect at most once.
    int automatic_checks = 0;
};

struct Server {
    pid_t pid = -1;
    supervision::LineSender stdout_line;
};

class Watcher : public ::testing::Test {
protected:
    // launch_url is the main window's URL before any navigation; every stopped page is built on
    // it.
    void SetUp() override {
        t = make_test_app();
        ASSERT_TRUE(t->app);
        launch_url = *t->app->window("main")->url();
    }
    void TearDown() override {
        // Whatever the test left running goes, with its group.
        if (backend()) backend()->stop();
        if (server_pid > 0) {
            kill(-server_pid, SIGKILL);
            waitpid(server_pid, nullptr, WNOHANG);
        }
    }

    supervision::SupervisionHooks hooks() {
        // The hooks, in order: crash record, automatic update check, handing the launch URL to the
        // newer catalogue, and the real page capability. Each lambda holds its own shared_ptr to
        // Handed.
        return supervision::SupervisionHooks{
            [h = handed](std::string_view m) {
                std::lock_guard lock(h->mutex);
                h->crash_records.emplace_back(m);
            },
            [h = handed](const host::App&) {
                std::lock_guard lock(h->mutex);
                ++h->automatic_checks;
            },
            [h = handed](const host::App&, const std::string& url) {
                std::lock_guard lock(h->mutex);
                h->newer_catalog.push_back(url);
            },
            commands::page_capability,
        };
    }

    // Starts `script` as the server and supervision over it; the test holds
    // the sending end of the port-line channel.
    supervision::LineSender start(const std::string& script,
                                  supervision::SupervisionTimings timings = fast()) {
        // The server leads its own group, so killing the group also ends anything it started.
        server_pid = spawn_group_leader(script);
        EXPECT_GT(server_pid, 0);
        auto [sender, receiver] = supervision::make_line_channel();
        // Early bundles the channel's receiving end with the child, not yet ended and not killed.
        supervision::Early early{
            std::move(receiver),
            supervision::Supervised{supervision::Child{server_pid, std::nullopt}, false}};
        auto started = start_backend(*t->app, std::move(early), first_page_load, timings, hooks());
        EXPECT_TRUE(started.has_value());
        // The test keeps the sender to write the server's lines; disconnect stands for the
        // server's stdout closing.
        return std::move(sender);
    }

    // Short timings keep the tests quick: 5 s to report a port, 20 ms polls, 1 s of silent_grace
    // (which the exit-3 test relies on for the code to arrive after stdout closes), and 500 ms for
    // SIGTERM.
    static supervision::SupervisionTimings fast() {
        supervision::SupervisionTimings s;
        s.port_wait = 5000ms;
        s.tick = 20ms;
        s.silent_grace = 1000ms;
        s.stop_grace = 500ms;
        return s;
    }

    std::shared_ptr<supervision::ServerSupervisor> backend() {
        // try_state yields null until start_backend has registered a supervisor.
        return t->app->try_state<supervision::ServerSupervisor>();
    }
    const std::vector<std::string>& navigations() { return t->main().navigations; }
    bool navigated_to(const std::string& url) {
        auto& n = navigations();
        return std::find(n.begin(), n.end(), url) != n.end();
    }
    std::vector<std::string> crash_records() {
        std::lock_guard lock(handed->mutex);
        return handed->crash_records;
    }
    // killed is read under the supervised cell's mutex, the same one that guards the watcher's
    // writes.
    bool killed() {
        auto b = backend();
        std::lock_guard lock(b->supervised->mutex);
        return b->supervised->value.killed;
    }

    std::unique_ptr<HostedApp> t;
    std::shared_ptr<Handed> handed = std::make_shared<Handed>();
    std::shared_ptr<supervision::FirstPageLoad> first_page_load =
        std::make_shared<supervision::FirstPageLoad>();
    std::string launch_url;
    pid_t server_pid = -1;
};

// Whether the web UI's capability is in force: the page at the port may ask
// for the version, which nothing else grants it.
bool web_ui_allowed(const host::App& app) {
    // The caller is the main window at the origin of port 8123, the port the tests report.
    const host::Caller page{"main", "http://127.0.0.1:8123/", false};
    return host::CoreAccess::of(app)->check_ipc_grant(page, "app.version").has_value();
}

TEST_F(Watcher, APortLineOpensTheWebUIWithItsCapabilityInForceFirst) {
    // The first page load is dated 1.5 s back, so since_launch must be at least 1500.
    first_page_load->set_once(supervision::FirstPageLoad::Clock::now() - 1500ms);
    auto line = start("sleep 60");
    // Leading spaces and a trailing carriage return around the digits still make a valid port
    // line.
    line.send(" 8123\r");

    ASSERT_TRUE(pump_until_true(*t, [&] {
        std::lock_guard lock(handed->mutex);
        return !navigations().empty() && handed->automatic_checks > 0;
    }));
    const std::string url = navigations().front();
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:8123/?since_launch=")) << url;
    EXPECT_GE(std::stoll(url.substr(url.find('=') + 1)), 1500) << "measured from the first page-load start";
    EXPECT_TRUE(web_ui_allowed(*t->app));
    EXPECT_EQ(backend()->current_port(), 8123);
    std::lock_guard lock(handed->mutex);
    // One port line runs exactly one automatic check.
    EXPECT_EQ(handed->automatic_checks, 1);
}

TEST_F(Watcher, SinceLaunchIsZeroWithoutAPageLoad) {
    auto line = start("sleep 60");
    // With no first page load recorded, since_launch is 0.
    line.send("8123");
    ASSERT_TRUE(pump_until_true(*t, [&] { return !navigations().empty(); }));
    EXPECT_EQ(navigations().front(), "http://127.0.0.1:8123/?since_launch=0");
}

TEST_F(Watcher, AServerThatDiesAfterItsPortIsReportedWithItsStatus) {
    auto line = start("sleep 0.3; exit 3");
    ::testing::internal::CaptureStderr();
    line.send("8123");
    // The page expected for a server that stopped after reporting its port.
    auto stopped = supervision::with_query(launch_url, "stopped=running");
    bool shown = pump_until_true(*t, [&] { return navigated_to(stopped); });
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(shown);
    // stderr gets the line with the program prefix, and the crash record gets the same text
    // without it.
    EXPECT_NE(err.find("talvenix: the server stopped (exit status: 3)\n"), std::string::npos) << err;
    EXPECT_EQ(crash_records(), std::vector<std::string>{"the server stopped (exit status: 3)"})
        << "code 3 after a port is an ordinary stop";
    // Once the death is seen, the port is cleared and killed is set.
    EXPECT_EQ(backend()->current_port(), std::nullopt);
    EXPECT_TRUE(killed());
}

TEST_F(Watcher, AServerKilledBySignalAfterItsPortNamesTheSignal) {
    // The shell sends itself SIGUSR1, whose default action ends it. The record names the signal by
    // number and by name.
    auto line = start("sleep 0.2; kill -USR1 $$; sleep 60");
    line.send("8123");
    auto stopped = supervision::with_query(launch_url, "stopped=running");
    ASSERT_TRUE(pump_until_true(*t, [&] { return navigated_to(stopped); }));
    auto records = crash_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "the server stopped (signal: 10 (SIGUSR1))");
}

struct NoPortCase {
    const char* name;
    const char* script;
    std::optional<std::string> line;  // the first line, if any
    bool close_stdout = false;        // then stdout closes
    // Overrides the 5 s port wait; no_line_in_time cuts it to 200 ms.
    std::chrono::milliseconds port_wait{5000};
};

class WatcherWithoutPort : public Watcher, public ::testing::WithParamInterface<NoPortCase> {};

TEST_P(WatcherWithoutPort, KillsTheGroupRecordsTheFailureAndShowsTheStartPage) {
    const auto& c = GetParam();
    auto timings = fast();
    timings.port_wait = c.port_wait;
    auto line = start(c.script, timings);
    if (c.line) line.send(*c.line);
    if (c.close_stdout) line.disconnect();

    auto stopped = supervision::with_query(launch_url, "stopped=start");
    ASSERT_TRUE(pump_until_true(*t, [&] { return navigated_to(stopped); }));
    EXPECT_EQ(crash_records(), std::vector<std::string>{"the server never reported a port"});
    EXPECT_TRUE(killed());
    EXPECT_FALSE(process_alive(server_pid));
    // No capability was granted, and neither update hook ran.
    EXPECT_FALSE(web_ui_allowed(*t->app));
    EXPECT_EQ(backend()->current_port(), std::nullopt);
    std::lock_guard lock(handed->mutex);
    EXPECT_TRUE(handed->newer_catalog.empty());
    EXPECT_EQ(handed->automatic_checks, 0);
}

// A non-numeric line, port 0, a closed stdout while the server still runs, no line within 200 ms,
// a closed stdout from a server killed by SIGQUIT (core dumps off through ulimit), and a bad line
// followed by exit 3 all count as no port.
INSTANTIATE_TEST_SUITE_P(
    Servers, WatcherWithoutPort,
    ::testing::Values(NoPortCase{"garbage_line", "sleep 60", "listening on 8123"},
                      NoPortCase{"port_zero", "sleep 60", "0"},
                      NoPortCase{"stdout_closed_server_still_running", "sleep 60", std::nullopt, true},
                      NoPortCase{"no_line_in_time", "sleep 60", std::nullopt, false, 200ms},
                      // Code 3 only counts as a normal exit, not as a signal number.
                      NoPortCase{"stdout_closed_killed_by_signal_3", "ulimit -c 0; kill -QUIT $$",
                                 std::nullopt, true},
                      // Code 3 after a non-port line only counts when the server has ended by the kill.
                      NoPortCase{"garbage_then_exit_3_later", "sleep 2; exit 3", "nope"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Watcher, ExitCode3BeforeAnyPortHandsOverToTheNewerCatalogue) {
    auto line = start("sleep 0.2; exit 3");
    line.disconnect();  // stdout closed; the grace lets the code arrive
    // The launch URL goes to the newer-catalogue hook; nothing is recorded as a crash and the
    // window is not navigated.
    ASSERT_TRUE(pump_until_true(*t, [&] {
        std::lock_guard lock(handed->mutex);
        return !handed->newer_catalog.empty();
    }));
    std::lock_guard lock(handed->mutex);
    EXPECT_EQ(handed->newer_catalog, std::vector<std::string>{launch_url});
    EXPECT_TRUE(handed->crash_records.empty());
    EXPECT_TRUE(navigations().empty()) << "the updater owns the window now";
}

TEST_F(Watcher, AWatcherStillWaitingEndsWithoutWritingAnythingAtExit) {
    auto line = start("sleep 60");
    ::testing::internal::CaptureStderr();
    // Stopping before any port line: the watcher must end without a crash record, message or
    // navigation, even after stdout closes.
    backend()->stop();
    line.disconnect();  // the killed server's stdout closes
    // The sleep and pump give the watcher time to act, so any report it made would show up below.
    std::this_thread::sleep_for(300ms);
    t->backend->pump();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_TRUE(crash_records().empty());
    EXPECT_TRUE(navigations().empty());
    EXPECT_FALSE(process_alive(server_pid));
}

TEST_F(Watcher, AServerRunningAtExitIsStoppedByTheExitNotReportedAsDead) {
    auto line = start("sleep 60");
    line.send("8123");
    ASSERT_TRUE(pump_until_true(*t, [&] { return !navigations().empty(); }));
    ::testing::internal::CaptureStderr();
    // After stop, the server's death comes from the exit itself, so it is not a crash and no
    // stopped page follows the first navigation.
    backend()->stop();
    std::this_thread::sleep_for(200ms);
    t->backend->pump();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(crash_records().empty());
    EXPECT_EQ(navigations().size(), 1u);
}

class StartBackend : public Watcher {};

TEST_F(StartBackend, AFailedEarlyStartIsReportedAndRegistersNothing) {
    ::testing::internal::CaptureStderr();
    // An error takes the place of an Early. start_backend still succeeds: it prints the prefixed
    // message, records it, shows the start page once pumped, and registers no supervisor.
    auto started = supervision::start_backend(*t->app, base::fail("could not find the server: unknown path"),
                                              first_page_load, fast(), hooks());
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(err, "talvenix: could not find the server: unknown path\n");
    EXPECT_EQ(crash_records(), std::vector<std::string>{"could not find the server: unknown path"});
    t->backend->pump();
    EXPECT_EQ(navigations(), std::vector<std::string>{supervision::with_query(launch_url, "stopped=start")});
    EXPECT_EQ(backend(), nullptr);
}

TEST_F(StartBackend, ABlankPageMakesTheLocalRootTheBaseOfEveryStoppedPage) {
    // With about:blank as the window URL, stopped pages are built on the app's local root instead.
    t->main().url = "about:blank";
    auto started = supervision::start_backend(*t->app, base::fail("could not start x: y"), first_page_load,
                                              fast(), hooks());
    ASSERT_TRUE(started.has_value());
    t->backend->pump();
    EXPECT_EQ(navigations(), std::vector<std::string>{t->app->local_root_url() + "?stopped=start"});
}

TEST_F(StartBackend, AnUnreadableWindowUrlFailsWithoutTouchingTheServer) {
    pid_t pid = spawn_group_leader("sleep 60");
    server_pid = pid;
    // fail_with makes the fake window's URL unreadable. start_backend then fails before
    // registering anything or signalling the server, and the failure is reset once checked.
    t->main().fail_with = "the window is gone";
    auto [sender, receiver] = supervision::make_line_channel();
    auto started = supervision::start_backend(
        *t->app,
        supervision::Early{std::move(receiver),
                           supervision::Supervised{supervision::Child{pid, std::nullopt}, false}},
        first_page_load, fast(), hooks());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(backend(), nullptr);
    EXPECT_TRUE(process_alive(pid)) << "no signal went to the server";
    t->main().fail_with.reset();
}

}  // namespace

namespace {

TEST(WatcherCapability, AFailedPageCapabilityStillNavigatesAndLeavesEveryCallRefused) {
    // The real app context from the manifest, with one permission that page_capability names
    // removed.
    auto config = config::build_app_context(commands::app_manifest());
    // One permission that `page` names is unknown, so adding `page` fails.
    std::erase_if(config.app_permissions,
                  [](const host::Permission& p) { return p.id == "allow-check-for-updates"; });
    auto t = make_test_app({}, std::move(config));
    ASSERT_TRUE(t->app);
    pid_t pid = spawn_group_leader("sleep 60");
    auto [sender, receiver] = supervision::make_line_channel();
    // Default timings apart from a 20 ms tick and a 500 ms stop grace; the port wait stays at its
    // default.
    supervision::SupervisionTimings timings;
    timings.tick = std::chrono::milliseconds(20);
    timings.stop_grace = std::chrono::milliseconds(500);
    // The hooks do nothing, apart from the real page capability.
    supervision::SupervisionHooks hooks{[](std::string_view) {}, [](const host::App&) {},
                                        [](const host::App&, const std::string&) {},
                                        commands::page_capability};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(supervision::start_backend(
                    *t->app,
                    supervision::Early{std::move(receiver),
                                       supervision::Supervised{supervision::Child{pid, std::nullopt}, false}},
                    std::make_shared<supervision::FirstPageLoad>(), timings, hooks)
                    .has_value());
    sender.send("8123");
    bool navigated = pump_until_true(*t, [&] { return !t->main().navigations.empty(); });
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(navigated);
    // Adding the capability fails and is reported, yet the navigation and the port still go ahead.
    EXPECT_TRUE(err.starts_with("talvenix: the page gets no shell access: ")) << err;
    EXPECT_EQ(t->app->state<supervision::ServerSupervisor>().current_port(), 8123);

    // With the port's page loaded, every command, app.version included, is refused by the ACL.
    t->backend->load_page("main", t->main().navigations.front());
    t->backend->pump();
    for (const char* command : {"update_ready", "set_menu_state", "app.version"}) {
        auto reply = t->backend->invoke("main", command);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->error, std::string("Command ") + command + " not allowed by ACL");
    }
    // This test has no fixture teardown, so it stops supervision itself.
    t->app->state<supervision::ServerSupervisor>().stop();
}

}  // namespace
