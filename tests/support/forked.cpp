/*
 * Runs a test body in a forked child and turns the way the child ends into a gtest verdict in the
 * parent. The child runs setup and then the body, and reports only through its exit status. The
 * parent waits for it, accepts passed and turns every other exit code, or a killing signal, into
 * ADD_FAILURE. Output is flushed before the fork and before each _Exit, so buffered text is
 * neither printed twice nor lost.
 */
#include "forked.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace test_support {

namespace {

// Exit codes of the child; run_forked sends any other code to its default case.
enum ChildStatus { passed = 0, failed = 1, not_set_up = 3, threw = 4 };

// Never returns: the child's verdict is its exit status.
[[noreturn]] void run_child(const std::function<void()>& body, const std::function<std::string()>& setup) {
    if (setup) {
        const std::string why = setup();
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::fflush(nullptr);
            // _Exit runs no destructors or atexit handlers on the state copied from the parent, so
            // stdio buffers are flushed by hand first.
            std::_Exit(not_set_up);
        }
    }
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception in the forked body: %s\n", e.what());
        std::fflush(nullptr);
        std::_Exit(threw);
    } catch (...) {
        std::fprintf(stderr, "unknown exception in the forked body\n");
        std::fflush(nullptr);
        std::_Exit(threw);
    }
    std::fflush(nullptr);
    // HasFailure sees the expectations that failed in this child; they never reach the parent's
    // record, so the exit code carries them across.
    std::_Exit(::testing::Test::HasFailure() ? failed : passed);
}

}  // namespace

void run_forked(const std::function<void()>& body, const std::function<std::string()>& setup) {
    // Anything still buffered would otherwise sit in both processes' copies and be written twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) run_child(body, setup);
    int status = 0;
    // A wait cut short by a signal is retried, so status is never read before the child has ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case passed:
                return;
            case failed:
                ADD_FAILURE() << "the forked body failed (its failures are printed above)";
                return;
            case not_set_up:
                ADD_FAILURE() << "the forked body could not be set up (see above)";
                return;
            default:
                ADD_FAILURE() << "the forked body ended with status " << WEXITSTATUS(status);
                return;
        }
    }
    // Reached only when the child did not exit normally.
    ADD_FAILURE() << "the forked body died of signal " << WTERMSIG(status);
}

}  // namespace test_support
