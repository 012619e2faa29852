// What a launcher hands down: closed standard descriptors, an ignored
// SIGCHLD, blocked signals, ignored stop signals.

#include "main/startup/inherited.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/forked.h"
#include "support/temp_dir.h"

namespace {

// Target of the descriptor's /proc/self/fd link; the error_code overload returns an empty path for
// a closed descriptor.
std::string target_of(int fd) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// A null new action only reads the disposition without changing it.
bool ignored(int sig) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

bool defaulted(int sig) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

}  // namespace

// Each set of closed standard descriptors runs in its own fork. Repair must reopen each closed one
// on /dev/null so that the next open gets a number above 2.
TEST(InheritedState, ClosedStandardDescriptorsBecomeTheNullDeviceBeforeAnyFileTakesThem) {
    const std::vector<std::vector<int>> cases = {{2}, {1}, {0, 1, 2}, {0, 2}};
    for (const auto& closed : cases) {
        test_support::run_forked([&] {
            test_support::TempDir dir;
            // gtest reports on standard output: keep a copy to report through.
            const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 100);
            // Copies are placed at 100 or above so they cannot fill the slots 0 to 2 under test.
            const int err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 100);
            for (int fd : closed) ::close(fd);
            startup::repair_inherited_state();
            std::vector<std::string> targets;
            for (int fd : {0, 1, 2}) targets.push_back(target_of(fd));
            // Opened before stdout and stderr are restored, so its number shows whether any of 0
            // to 2 was still free after repair.
            const int next = ::open((dir.path() / "next").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            for (int fd : closed) EXPECT_EQ(targets[static_cast<std::size_t>(fd)], "/dev/null") << fd;
            EXPECT_GT(next, STDERR_FILENO) << "the next file took a standard descriptor";
        });
    }
}

TEST(InheritedState, SigchldIsDefaultAndTheMaskIsEmptyWhileIgnoredStopSignalsStayIgnored) {
    test_support::run_forked([] {
        ::signal(SIGCHLD, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        // SIGINT and SIGCHLD are both ignored and blocked, so the disposition and the mask are
        // checked separately.
        for (int sig : {SIGTERM, SIGINT, SIGCHLD, SIGUSR1}) sigaddset(&blocked, sig);
        ::sigprocmask(SIG_SETMASK, &blocked, nullptr);

        startup::repair_inherited_state();

        EXPECT_TRUE(defaulted(SIGCHLD));
        EXPECT_TRUE(ignored(SIGHUP)) << "nohup's choice is kept";
        EXPECT_TRUE(ignored(SIGINT)) << "a background job's choice is kept";
        sigset_t now;
        ::sigprocmask(SIG_SETMASK, nullptr, &now);
        // Every signal from 1 to NSIG-1 must be unblocked.
        for (int sig = 1; sig < NSIG; ++sig) EXPECT_FALSE(sigismember(&now, sig)) << "signal " << sig;
    });
}
