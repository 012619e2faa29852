#include "unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace test_support {

namespace {

const passwd* test_account() { return ::getpwnam(test_user); }

// Never returns: the child's verdict is its exit status.
[[noreturn]] void run_child(const std::function<void()>& body) {
    if (::geteuid() == 0) {
        const passwd* account = test_account();
        if (!account) {
            std::fprintf(
                stderr,
                "the tests run as root and need the account %s to drop to (tools/dev test creates it)\n",
                test_user);
            std::_Exit(3);
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(account->pw_gid) != 0 ||
            ::setuid(account->pw_uid) != 0 || ::setuid(0) == 0) {
            std::perror("could not drop root");
            std::_Exit(3);
        }
    }
    ::umask(022);
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception in the unprivileged body: %s\n", e.what());
        std::fflush(nullptr);
        std::_Exit(4);
    } catch (...) {
        std::fprintf(stderr, "unknown exception in the unprivileged body\n");
        std::fflush(nullptr);
        std::_Exit(4);
    }
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace

bool can_drop_privileges(std::string* why) {
    if (::geteuid() != 0) return true;
    if (test_account()) return true;
    if (why) *why = std::string("no account ") + test_user;
    return false;
}

void run_unprivileged(const std::function<void()>& body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) run_child(body);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case 0:
                return;
            case 1:
                ADD_FAILURE() << "the body run as an ordinary user failed (its failures are printed above)";
                return;
            case 3:
                ADD_FAILURE() << "could not switch to the account " << test_user << " (see above)";
                return;
            default:
                ADD_FAILURE() << "the body run as an ordinary user ended with status " << WEXITSTATUS(status);
                return;
        }
    }
    ADD_FAILURE() << "the body run as an ordinary user died of signal " << WTERMSIG(status);
}

}  // namespace test_support
