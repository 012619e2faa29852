#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>

#include "main/supervision/exit_status.h"
#include "main/supervision/server_process.h"
#include "main/supervision/supervision.h"
#include "process_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

ServerSupervisor backend_for(pid_t pid, std::chrono::milliseconds stop_grace) {
    ServerSupervisor b;
    b.supervised = std::make_shared<SupervisedCell>();
    b.supervised->value.child.pid = pid;
    b.shutting_down = std::make_shared<std::atomic<bool>>(false);
    b.port = std::make_shared<PortCell>();
    b.timings.stop_grace = stop_grace;
    b.timings.tick = 20ms;
    return b;
}

struct StopCase {
    const char* name;
    const char* trap;  // what the server does with SIGTERM
    int signal_seen;
};

class BackendStop : public ::testing::TestWithParam<StopCase> {};

// The server and a child it started in its group: neither survives the stop.
TEST_P(BackendStop, LeavesNoProcessOfTheGroupAlive) {
    test_support::TempDir dir;
    auto child_file = dir.path() / "child.pid";
    std::string script =
        std::string(GetParam().trap) + " sleep 60 & echo $! > " + child_file.string() + "; wait; wait";
    pid_t pid = spawn_group_leader(script);
    ASSERT_GT(pid, 0);
    pid_t grandchild = read_pid_file(child_file);
    ASSERT_GT(grandchild, 0);

    ServerSupervisor backend = backend_for(pid, 300ms);
    backend.stop();

    EXPECT_TRUE(backend.shutting_down->load());
    EXPECT_TRUE(backend.supervised->value.killed);
    ASSERT_TRUE(backend.supervised->value.child.status.has_value()) << "the server is reaped";
    int status = *backend.supervised->value.child.status;
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), GetParam().signal_seen);
    for (int i = 0; i < 200 && process_alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_alive(grandchild)) << "the server's child in its group";
}

INSTANTIATE_TEST_SUITE_P(Servers, BackendStop,
                         ::testing::Values(StopCase{"ends_on_sigterm", "", SIGTERM},
                                           StopCase{"ignores_sigterm", "trap '' TERM;", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackendStop, SendsNothingWhenTheWatcherHasAlreadyKilledTheServer) {
    pid_t pid = spawn_group_leader("sleep 60");
    ASSERT_GT(pid, 0);
    ServerSupervisor backend = backend_for(pid, 300ms);
    backend.supervised->value.killed = true;
    backend.stop();
    EXPECT_TRUE(backend.shutting_down->load());
    EXPECT_TRUE(process_alive(pid)) << "no signal went to the group";
    EXPECT_FALSE(backend.supervised->value.child.status.has_value());
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(BackendStop, ReturnsTheServersOwnStatusWhenItEndsDuringTheGrace) {
    pid_t pid = spawn_group_leader("trap 'exit 7' TERM; while :; do sleep 0.05; done");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(100ms);  // let the trap be installed
    ServerSupervisor backend = backend_for(pid, 5000ms);
    backend.stop();
    ASSERT_TRUE(backend.supervised->value.child.status.has_value());
    EXPECT_EQ(status_text(*backend.supervised->value.child.status), "exit status: 7");
}

TEST(PeekAndReap, PeekingLeavesTheStatusForTheReap) {
    pid_t pid = spawn_group_leader("exit 3");
    ASSERT_GT(pid, 0);
    Child child{pid, std::nullopt};
    EXPECT_TRUE(wait_for_end(child, 5000ms, 10ms));
    EXPECT_TRUE(peek_ended(child)) << "a second peek still sees the end";
    auto status = reap(child);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(exited_with(*status, 3));
    EXPECT_EQ(child.status, status);
}

TEST(PeekAndReap, ARunningServerIsNotEndedAndAFailedReapGivesNothing) {
    pid_t pid = spawn_group_leader("sleep 60");
    ASSERT_GT(pid, 0);
    Child child{pid, std::nullopt};
    EXPECT_FALSE(peek_ended(child));
    EXPECT_FALSE(wait_for_end(child, 50ms, 10ms));
    signal_group(child, SIGKILL);
    ASSERT_TRUE(reap(child).has_value());

    Child stranger{getpid(), std::nullopt};  // not our child: nothing to wait for
    EXPECT_FALSE(peek_ended(stranger));
    EXPECT_FALSE(reap(stranger).has_value());
}

}  // namespace
