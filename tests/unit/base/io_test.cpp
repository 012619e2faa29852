/*
 * Tests base/io. write_all must deliver every byte through short and interrupted writes and must
 * report a failure with its errno. os_message and os_error must match strerror. UniqueFd must
 * close its descriptor once and hand it over on move and release. write_diagnostic must prefix
 * each line. Pipe gives both ends close-on-exec and owned by UniqueFd, read_all reads until end of
 * file or an error, and is_open probes a number with F_GETFD.
 */
#include "base/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Pipe {
    base::UniqueFd read;
    base::UniqueFd write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // 0 means every write end is closed; any error other than EINTR also ends the read with
        // what was gathered.
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// F_GETFD fails only when the number names no open descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A signal handler installed without SA_RESTART, so that a blocked write
// returns early: short when some bytes went through, EINTR when none did.
class Interrupting {
public:
    Interrupting() {
        struct sigaction action {};
        // The handler does nothing, and sa_flags stays zero from the {} initializer, which is what
        // leaves SA_RESTART off.
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &old_);
    }
    ~Interrupting() { ::sigaction(SIGUSR1, &old_, nullptr); }

private:
    // Holds the previous disposition, which the destructor puts back.
    struct sigaction old_ {};
};

TEST(WriteAll, DeliversEveryByteThroughShortAndInterruptedWrites) {
    Interrupting interrupting;
    Pipe pipe;
    // The pipe shrinks to 4096 bytes, so the 1 MiB write blocks again and again and each signal
    // can land in the middle of it.
    ASSERT_GT(::fcntl(pipe.write.get(), F_SETPIPE_SZ, 4096), 0);
    std::string data(1 << 20, '\0');
    // The pattern shifts with each 4096-byte block: byte 0 is 0, and byte 4096 is (4096 * 7 + 1)
    // mod 256 = 1. A repeated or swapped block therefore differs from the original.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);

    std::atomic<bool> ok = false;
    std::thread writer([&] {
        ok = base::write_all(pipe.write.get(), data);
        // Closing the write end when done gives the reader end of file, so read_all below returns.
        pipe.write.reset();
    });
    std::string got;
    char buffer[1000];
    while (got.size() < data.size()) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = ::read(pipe.read.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    // Collects whatever is left after the loop stops.
    got += read_all(pipe.read.get());
    writer.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "bytes lost, repeated or out of order";
}

TEST(WriteAll, AFailedWriteIsFalseWithItsErrno) {
    // Writing to a descriptor opened read-only fails with EBADF.
    base::UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(read_only);
    errno = 0;
    EXPECT_FALSE(base::write_all(read_only.get(), "x"));
    EXPECT_EQ(errno, EBADF);

    // No reader left: EPIPE (with SIGPIPE ignored, as a signal would end the test).
    struct sigaction ignore {
    }, old{};
    // The default action of SIGPIPE would end the whole test process.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    Pipe pipe;
    // Once the only read end is closed, the write fails with EPIPE.
    pipe.read.reset();
    errno = 0;
    EXPECT_FALSE(base::write_all(pipe.write.get(), "x"));
    EXPECT_EQ(errno, EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);

    // Empty data succeeds even on a descriptor that cannot be written.
    EXPECT_TRUE(base::write_all(read_only.get(), "")) << "nothing to write is no failure";
}

TEST(OsError, IsTheSystemTextWithTheNumber) {
    EXPECT_EQ(base::os_message(ENOENT), "No such file or directory");
    // os_error is os_message followed by the number: ENOENT is 2, giving "(os error 2)".
    EXPECT_EQ(base::os_error(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(base::os_error(EACCES), "Permission denied (os error 13)");
    // Every number reads as the C library's own text, unknown ones included.
    for (int err : {EINTR, EPIPE, ELOOP, ENOSPC, EEXIST, ENOTDIR, 0, 9999}) {
        // Copied at once: the next call may free the text of an unknown number.
        const std::string expected = std::strerror(err);
        EXPECT_EQ(base::os_message(err), expected) << err;
        EXPECT_EQ(base::os_error(err), expected + " (os error " + std::to_string(err) + ")");
    }
}

TEST(UniqueFd, ClosesOnceAndHandsOverOnMove) {
    int raw = -1;
    {
        base::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = fd.get();
        ASSERT_TRUE(is_open(raw));
        base::UniqueFd moved(std::move(fd));
        // The moved-from owner is empty; the descriptor stays open until its last owner goes at
        // the end of the block.
        EXPECT_FALSE(fd);
        EXPECT_EQ(moved.get(), raw);
        base::UniqueFd assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(moved);
        EXPECT_TRUE(is_open(raw));
    }
    // Closed once, by the owner destroyed at the end of the block.
    EXPECT_FALSE(is_open(raw));

    base::UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // release gives up ownership, so the reset below leaves the descriptor open and the test
    // closes it itself.
    const int released = kept.release();
    EXPECT_FALSE(kept);
    kept.reset();
    EXPECT_TRUE(is_open(released));
    ::close(released);
}

TEST(WriteDiagnostic, WritesOneLineWithTheProductPrefix) {
    Pipe pipe;
    // The real stderr is saved so that it can be put back after the writes go into the pipe.
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(pipe.write.get(), STDERR_FILENO);
    base::write_diagnostic("no server log: Permission denied (os error 13)");
    base::write_diagnostic("");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // After stderr is restored, this end is the only writer left; closing it gives read_all its
    // end of file.
    pipe.write.reset();
    // Even an empty message comes out as a full line with the prefix.
    EXPECT_EQ(read_all(pipe.read.get()),
              "talvenix: no server log: Permission denied (os error 13)\ntalvenix: \n");
}

}  // namespace
