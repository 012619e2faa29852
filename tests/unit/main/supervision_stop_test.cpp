/*
 * Tests ServerSupervisor::stop and the process helpers against real /bin/sh servers that lead
 * their own process groups. stop sets shutting_down and sends SIGTERM to the server's group, or to
 * its pid when it has left the group. After stop_grace it sends SIGKILL, then reaps the leader
 * into supervised->value.child.status and sets killed. If the server has still not ended
 * reap_limit after the SIGKILL, stop writes a message and returns without a status. When killed is
 * already set, stop signals nothing. The PeekAndReap tests check that peek_ended and wait_for_end
 * look at an end without consuming it, while reap consumes it and stores it in the Child.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <memory>

#include "main/supervision/exit_status.h"
#include "main/supervision/server_process.h"
#include "main/supervision/supervision.h"
#include "process_fixture.h"
#include "support/freezer.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Wraps an already running pid in fresh shared cells. stop_grace is how long SIGTERM gets,
// reap_limit how long stop waits after SIGKILL, and the 20 ms tick keeps each poll short.
supervision::ServerSupervisor backend_for(pid_t pid, std::chrono::milliseconds stop_grace,
                                          std::chrono::milliseconds reap_limit = 3000ms) {
    supervision::ServerSupervisor b;
    b.supervised = std::make_shared<supervision::SupervisedCell>();
    b.supervised->value.child.pid = pid;
    b.shutting_down = std::make_shared<std::atomic<bool>>(false);
    b.port = std::make_shared<supervision::PortCell>();
    b.timings.stop_grace = stop_grace;
    b.timings.reap_limit = reap_limit;
    b.timings.tick = 20ms;
    return b;
}

// The state letter of /proc/<pid>/stat ('T' for stopped), or 0.
char process_state(pid_t pid) {
    // The command name in parentheses may itself hold spaces or ')', so the last ')' is searched
    // for and the state letter sits two bytes after it. For example, "123 (sh) T ..." gives 'T'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto close_paren = line.rfind(')');
    return close_paren == std::string::npos || close_paren + 2 >= line.size() ? 0 : line[close_paren + 2];
}

struct StopCase {
    const char* name;
    const char* trap;    // what the server does with SIGTERM
    bool stopped_first;  // SIGSTOP to the group before the stop
    // The signal that the reaped server's status must report.
    int signal_seen;
};

class BackendStop : public ::testing::TestWithParam<StopCase> {};

// The server and a child it started in its group: neither survives the stop.
TEST_P(BackendStop, LeavesNoProcessOfTheGroupAlive) {
    test_support::TempDir dir;
    auto child_file = dir.path() / "child.pid";
    // The background sleep runs in the server's group and writes its pid to the file, so only a
    // signal to the whole group reaches it.
    std::string script =
        std::string(GetParam().trap) + " sleep 60 & echo $! > " + child_file.string() + "; wait; wait";
    pid_t pid = spawn_group_leader(script);
    ASSERT_GT(pid, 0);
    // Polls the file for up to 5 s until the script has written the sleep's pid.
    pid_t grandchild = read_pid_file(child_file);
    ASSERT_GT(grandchild, 0);
    if (GetParam().stopped_first) {
        // A kill to -pid stops the whole group. The loop waits up to 5 s for the leader to show
        // 'T', because the stop takes effect asynchronously.
        ASSERT_EQ(kill(-pid, SIGSTOP), 0);
        for (int i = 0; i < 500 && process_state(pid) != 'T'; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(process_state(pid), 'T');
    }

    supervision::ServerSupervisor backend = backend_for(pid, 300ms);
    // stop returns only once it is done, so every check below reads state it left behind.
    backend.stop();

    EXPECT_TRUE(backend.shutting_down->load());
    EXPECT_TRUE(backend.supervised->value.killed);
    ASSERT_TRUE(backend.supervised->value.child.status.has_value()) << "the server is reaped";
    int status = *backend.supervised->value.child.status;
    ASSERT_TRUE(WIFSIGNALED(status));
    // ends_on_sigterm dies by SIGTERM, ignores_sigterm only by the SIGKILL after 300 ms, and the
    // stopped server by SIGTERM once it is continued.
    EXPECT_EQ(WTERMSIG(status), GetParam().signal_seen);
    // The sleep is not this process's child, so its end is polled through /proc, where a zombie
    // counts as ended, for up to 2 s.
    for (int i = 0; i < 200 && process_alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_alive(grandchild)) << "the server's child in its group";
}

INSTANTIATE_TEST_SUITE_P(Servers, BackendStop,
                         ::testing::Values(StopCase{"ends_on_sigterm", "", false, SIGTERM},
                                           StopCase{"ignores_sigterm", "trap '' TERM;", false, SIGKILL},
                                           // Continued, it ends on its SIGTERM within the grace.
                                           StopCase{"stopped_by_sigstop", "", true, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackendStop, SendsNothingWhenTheWatcherHasAlreadyKilledTheServer) {
    pid_t pid = spawn_group_leader("sleep 60");
    ASSERT_GT(pid, 0);
    supervision::ServerSupervisor backend = backend_for(pid, 300ms);
    // A set killed flag stands for the watcher having killed the server already. stop must then
    // neither signal the group nor reap.
    backend.supervised->value.killed = true;
    backend.stop();
    EXPECT_TRUE(backend.shutting_down->load());
    EXPECT_TRUE(process_alive(pid)) << "no signal went to the group";
    EXPECT_FALSE(backend.supervised->value.child.status.has_value());
    // The test ends and reaps the group it started itself.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(BackendStop, ReturnsTheServersOwnStatusWhenItEndsDuringTheGrace) {
    // On SIGTERM the trap exits with 7; the short sleeps let the shell reach the trap soon after
    // the signal.
    pid_t pid = spawn_group_leader("trap 'exit 7' TERM; while :; do sleep 0.05; done");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(100ms);  // let the trap be installed
    supervision::ServerSupervisor backend = backend_for(pid, 5000ms);
    backend.stop();
    ASSERT_TRUE(backend.supervised->value.child.status.has_value());
    // Within the 5 s grace, the server's own exit status is kept rather than one from a SIGKILL.
    EXPECT_EQ(supervision::status_text(*backend.supervised->value.child.status), "exit status: 7");
}

TEST(BackendStop, ReachesAServerThatLeftItsGroupByItsPid) {
    // In our own group, as after setpgid into the shell's: no group of its pid.
    pid_t pid = spawn_group_leader("sleep 60", false);
    ASSERT_GT(pid, 0);
    supervision::ServerSupervisor backend = backend_for(pid, 300ms);
    backend.stop();
    ASSERT_TRUE(backend.supervised->value.child.status.has_value()) << "the server is reaped";
    const int status = *backend.supervised->value.child.status;
    ASSERT_TRUE(WIFSIGNALED(status));
    // SIGTERM shows that stop reached the server by its pid and that it ended within the grace.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(BackendStop, AServerThatCannotEndDoesNotHoldTheExit) {
    test_support::Freezer freezer;
    ASSERT_EQ(freezer.error(), "");
    // One process: a shell that forks would freeze mid-vfork and never settle.
    // SIGTERM ignored, so that only the SIGKILL can end it: of two fatal
    // signals pending at the thaw, either may be the one reported.
    pid_t pid = spawn_group_leader("trap '' TERM; exec sleep 60");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(freezer.freeze(pid)) << freezer.error();
    // A 100 ms grace and a 1 s reap limit: the frozen server cannot end, so stop gives up 1 s
    // after its SIGKILL.
    supervision::ServerSupervisor backend = backend_for(pid, 100ms, 1000ms);

    testing::internal::CaptureStderr();
    backend.stop();
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(backend.supervised->value.killed);
    // killed is set even though nothing was reaped.
    EXPECT_FALSE(backend.supervised->value.child.status.has_value());
    EXPECT_EQ(said, "talvenix: the server (pid " + std::to_string(pid) +
                        ") did not end within 1 s of SIGKILL; exiting without it\n");
    // After the thaw, the pending SIGKILL takes effect and the test reaps the server itself.
    freezer.thaw();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "its SIGKILL waited for the thaw";
}

TEST(PeekAndReap, PeekingLeavesTheStatusForTheReap) {
    pid_t pid = spawn_group_leader("exit 3");
    ASSERT_GT(pid, 0);
    // A Child pairs a pid with its status, which stays empty until reaped.
    supervision::Child child{pid, std::nullopt};
    // Polls every 10 ms for up to 5 s. The following peek shows the end was looked at but not
    // consumed.
    EXPECT_TRUE(supervision::wait_for_end(child, 5000ms, 10ms));
    EXPECT_TRUE(supervision::peek_ended(child)) << "a second peek still sees the end";
    auto status = supervision::reap(child);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(supervision::exited_with(*status, 3));
    // reap also stores the status it returns in the Child.
    EXPECT_EQ(child.status, status);
}

TEST(PeekAndReap, ARunningServerIsNotEndedAndAFailedReapGivesNothing) {
    pid_t pid = spawn_group_leader("sleep 60");
    ASSERT_GT(pid, 0);
    supervision::Child child{pid, std::nullopt};
    EXPECT_FALSE(supervision::peek_ended(child));
    EXPECT_FALSE(supervision::wait_for_end(child, 50ms, 10ms));
    supervision::signal_server(child, SIGKILL);
    ASSERT_TRUE(supervision::reap(child).has_value());

    // The test's own pid is not its child, so there is nothing to wait for: peek reports not ended
    // and reap gives nothing.
    supervision::Child stranger{getpid(), std::nullopt};  // not our child: nothing to wait for
    EXPECT_FALSE(supervision::peek_ended(stranger));
    EXPECT_FALSE(supervision::reap(stranger).has_value());
}

}  // namespace
