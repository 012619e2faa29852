/*
 * Tests the early startup path: the thread that reads the server's standard output, finding the
 * resource folder inside a bundle, spawning the server process, and the one-shot first-page-load
 * cell. The stdout tests run supervision::read_server_stdout on a real pipe, with a writer thread
 * feeding input and a memfd collecting the copy. The first line goes to the line channel as the
 * port line, and later lines are copied to the descriptor. The spawn tests use a small shell
 * script as the server, and the script leaves what it saw in files under a temporary folder. Only
 * the reader suite ignores SIGPIPE.
 */
#include "main/startup/early.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>
#include <thread>

#include "base/utf8.h"
#include "descriptor_fixture.h"
#include "main/supervision/first_page_load.h"
#include "main/supervision/server_stdout.h"
#include "startup_fixture.h"
#include "support/forked.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the stdout reader on a real pipe fed with `input`; gives what it sent
// and what it copied.
struct ReaderRun {
    // Every string taken from the channel, in the order received; the LineRules cases expect at
    // most one.
    std::vector<std::string> sent;
    // True when the last receive reported Disconnected instead of a line or a Timeout, which shows
    // the reader dropped its sender.
    bool disconnected = false;
    // Whole contents of the copy descriptor, read from offset 0 after the reader has returned.
    std::string copied;
};

// Both threads are joined before draining, so the channel already holds everything the reader will
// ever send and a zero timeout is enough.
ReaderRun run_reader(const std::string& input) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd read_end(fds[0]), write_end(fds[1]);
    // An anonymous memory file receives the copy, so the test can read it back with pread and
    // leaves nothing on disk.
    base::UniqueFd copy(::memfd_create("copy", MFD_CLOEXEC));
    auto [sender, receiver] = supervision::make_line_channel();
    // The read end and the sender are moved into the thread; when read_server_stdout returns they
    // are destroyed, and the receiver then reports Disconnected.
    std::thread reader(supervision::read_server_stdout, std::move(read_end), std::move(sender), copy.get());
    std::thread writer([&] {
        std::string_view rest = input;
        while (!rest.empty()) {
            // Writes of at most 3000 bytes make lines cross read boundaries; the 20003-byte
            // long-line input, for example, arrives in seven writes.
            const ssize_t n = ::write(write_end.get(), rest.data(), std::min<std::size_t>(rest.size(), 3000));
            // With SIGPIPE ignored, a write to a closed pipe fails with an error instead of
            // killing the test.
            if (n <= 0) break;  // the reader stopped and closed its end
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // Closing the write end gives the reader end-of-file, which is what makes it return;
        // without this, reader.join would never finish.
        write_end.reset();
    });
    writer.join();
    reader.join();
    ReaderRun run;
    for (;;) {
        // The reader has ended: whatever it sent is there already.
        auto got = receiver.recv_timeout(std::chrono::seconds(0));
        if (auto* text = std::get_if<std::string>(&got)) {
            run.sent.push_back(*text);
            continue;
        }
        // Anything other than a line ends the loop, and recording whether it was Disconnected lets
        // each case check that the channel was released.
        run.disconnected = std::holds_alternative<supervision::LineReceiver::Disconnected>(got);
        break;
    }
    struct stat st {};
    ::fstat(copy.get(), &st);
    // Sized from fstat so that one pread takes the whole copy; a short or failed read then trims
    // the string to what actually came back.
    run.copied.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t n = ::pread(copy.get(), run.copied.data(), run.copied.size(), 0);
    run.copied.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return run;
}

}  // namespace

class StdoutReader : public ::testing::Test {
protected:
    // Set once for the suite, so writes into a pipe whose reader has gone fail with EPIPE and the
    // writer loops can stop.
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }
};

// Each case gives raw stdout bytes with the expected port lines and copy. A CRLF ending loses its
// CR, a lone CR stays, and a missing last newline is added. An invalid first line is dropped, and
// bad bytes in a later line become replacement characters.
TEST_F(StdoutReader, LineRules) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> sent;
        std::string copied;
    };
    // Longer than the reader's buffer, so the first line has to be assembled from several reads
    // before it is sent.
    const std::string long_line(20000, '7');
    // Spaces push the port line past max_server_line, the piece size for later lines, yet it is
    // expected whole, so the first line obeys max_first_line instead.
    const std::string padded_port = std::string(supervision::max_server_line + 10, ' ') + "8123";
    // A first line over max_first_line is sent as an empty string, and the rest of it up to its
    // newline is dropped instead of copied.
    const Case cases[] = {
        {"crlf port", "8123\r\n", {"8123"}, ""},
        {"spaces kept", "  8123  \n", {"  8123  "}, ""},
        {"later lines copied, crlf normalised", "1\nsecond\r\nthird\n", {"1"}, "second\nthird\n"},
        {"only one line is ever sent", "1\n2\n3\n", {"1"}, "2\n3\n"},
        {"nothing written", "", {}, ""},
        {"empty first line", "\r\n9\n", {""}, "9\n"},
        {"invalid first line dropped, copying goes on", "\xff\xfe\nlater\n", {}, "later\n"},
        {"invalid later line copied with replacements, copying goes on",
         "1\nok\n\xc3\x28 caf\xe9\nnext\n",
         {"1"},
         "ok\n\xef\xbf\xbd( caf\xef\xbf\xbd\nnext\n"},
        {"first line longer than the buffer", long_line + "\n" + "x\n", {long_line}, "x\n"},
        // The port line is read whole, however long a later line may be.
        {"first line longer than a later one may be", padded_port + "\n" + "x\n", {padded_port}, "x\n"},
        {"first line beyond its own limit is no port, and its rest is no later line",
         std::string(supervision::max_first_line + 100, '7') + "\nx\n",
         {""},
         "x\n"},
        {"last line without end", "1\nlast", {"1"}, "last\n"},
        {"cr inside a line stays", "1\na\rb\n", {"1"}, "a\rb\n"},
        {"lone cr at end of stream stays", "1\nend\r", {"1"}, "end\r\n"},
        {"utf-8 passes", "1\n\xc3\xa9t\xc3\xa9\n", {"1"}, "\xc3\xa9t\xc3\xa9\n"},
    };
    // Each case gets its own pipe, threads and memfd, so nothing left over from one case can reach
    // the next.
    for (const auto& c : cases) {
        const ReaderRun run = run_reader(c.input);
        EXPECT_EQ(run.sent, c.sent) << c.name;
        EXPECT_EQ(run.copied, c.copied) << c.name;
        // Every case must end with the sender dropped, including the empty input, where nothing
        // was ever sent.
        EXPECT_TRUE(run.disconnected) << c.name;
    }
}

// An invalid first line is not sent, but the sender stays alive while the pipe is open: a 100 ms
// receive sees Timeout, and Disconnected comes only after the write end closes and the reader
// returns.
TEST_F(StdoutReader, InvalidFirstLineKeepsTheChannelConnectedWhileTheServerWrites) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd read_end(fds[0]), write_end(fds[1]);
    base::UniqueFd copy(::memfd_create("copy", MFD_CLOEXEC));
    auto [sender, receiver] = supervision::make_line_channel();
    std::thread reader(supervision::read_server_stdout, std::move(read_end), std::move(sender), copy.get());
    ASSERT_EQ(::write(write_end.get(), "\xff\n", 2), 2);
    EXPECT_TRUE(std::holds_alternative<supervision::LineReceiver::Timeout>(receiver.recv_timeout(100ms)));
    write_end.reset();
    reader.join();
    // The reader has already been joined, so 5 s is only an upper bound and Disconnected should
    // arrive at once.
    EXPECT_TRUE(std::holds_alternative<supervision::LineReceiver::Disconnected>(receiver.recv_timeout(5s)));
}

// Uses a live pipe to show that bad bytes in a later line neither stop the reader nor close its
// read end; if the read end were closed, the write after the pause would fail with EPIPE.
TEST_F(StdoutReader, AnInvalidLaterLineNeitherStopsTheCopyNorClosesThePipe) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd read_end(fds[0]), write_end(fds[1]);
    base::UniqueFd copy(::memfd_create("copy", MFD_CLOEXEC));
    auto [sender, receiver] = supervision::make_line_channel();
    std::thread reader(supervision::read_server_stdout, std::move(read_end), std::move(sender), copy.get());
    // A valid port line, then a line that has lone high bytes and is not valid UTF-8.
    const char bad[] = "1\nfile \xe9t\xe9.jpg\n";
    ASSERT_EQ(::write(write_end.get(), bad, sizeof bad - 1), static_cast<ssize_t>(sizeof bad - 1));
    // Gives the reader time to handle the bad line, so the next write tests the state after it.
    std::this_thread::sleep_for(200ms);
    // The server can still write: the reader has not closed its end.
    EXPECT_EQ(::write(write_end.get(), "after\n", 6), 6);
    write_end.reset();
    reader.join();
    char buf[256];
    const ssize_t n = ::pread(copy.get(), buf, sizeof buf, 0);
    // Each invalid byte becomes the three-byte replacement character, and the line written after
    // the pause is copied as well.
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
              "file \xef\xbf\xbdt\xef\xbf\xbd.jpg\nafter\n");
    // The port line is still queued, because nothing drained the receiver during the run.
    auto got = receiver.recv_timeout(1s);
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), "1");
}

// A later line longer than max_server_line is copied as several newline-ended pieces, and no cut
// falls inside a multibyte character.
TEST_F(StdoutReader, LinesLongerThanTheLimitAreForwardedInPieces) {
    const std::size_t limit = supervision::max_server_line;
    // Three pieces and a tail; a two-byte character straddles the first cut.
    std::string line(limit - 1, 'a');
    // The character's first byte sits at index limit-1, so a plain cut after limit bytes would
    // split it, and the reader must end the first piece one byte early.
    line += "\xc3\xa9";
    line += std::string(2 * limit, 'b');
    line += "tail";
    const ReaderRun run = run_reader("1\n" + line + "\nshort\n");
    ASSERT_EQ(run.sent, std::vector<std::string>{"1"});
    std::vector<std::string> pieces;
    std::string_view rest = run.copied;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        ASSERT_NE(nl, std::string_view::npos);
        pieces.emplace_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    // The line is 3*limit+5 bytes, giving pieces of limit-1, limit (the character plus limit-2
    // b's), limit, and the last 2 b's plus tail (6 bytes); the short line makes five.
    ASSERT_EQ(pieces.size(), 5u);
    // The last piece is the separate short line, so the loop checks only the first four.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].size(), limit) << i;
        EXPECT_TRUE(base::utf8::valid(pieces[i])) << "piece " << i << " cut a character";
    }
    EXPECT_EQ(pieces[0], std::string(limit - 1, 'a'));
    // Joined without their newlines, the four pieces rebuild the line, so the cuts lost or added
    // no byte.
    EXPECT_EQ(pieces[0] + pieces[1] + pieces[2] + pieces[3], line);
    EXPECT_EQ(pieces[4], "short");
}

// CPU time the reader thread spends on one line of `size` bytes without an end.
static double reader_cpu_seconds(std::size_t size) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd read_end(fds[0]), write_end(fds[1]);
    // The copy goes to /dev/null, so only reading and scanning are timed, not storing.
    base::UniqueFd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    auto [sender, receiver] = supervision::make_line_channel();
    double seconds = 0;
    // The clock runs inside the reader thread with CLOCK_THREAD_CPUTIME_ID, so time spent blocked
    // on the pipe or spent in the writing thread does not count.
    std::thread reader([&, fd = std::move(read_end), s = std::move(sender)]() mutable {
        timespec a{}, b{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        supervision::read_server_stdout(std::move(fd), std::move(s), null_fd.get());
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        seconds = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
    });
    // The line is sent in 64 KiB chunks with no newline, and size is rounded up to whole chunks.
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t sent = 0; sent < size; sent += chunk.size())
        if (::write(write_end.get(), chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    write_end.reset();
    reader.join();
    return seconds;
}

// A line without an end used to be searched again at every read, so time
// grew with the square of its length.
TEST_F(StdoutReader, AnEndlessLineCostsTimeInProportionToItsLength) {
    const double small = reader_cpu_seconds(16u << 20);
    // 16 MiB against 64 MiB. The bound of eight times the small run is twice the linear ratio. The
    // 1 ms floor keeps a very fast small run from making the bound near zero.
    const double large = reader_cpu_seconds(64u << 20);
    // Four times the bytes: about four times the time, where the square
    // would take sixteen.
    EXPECT_LT(large, 8 * std::max(small, 1e-3)) << "16 MiB: " << small << " s, 64 MiB: " << large << " s";
}

TEST(ResourceDir, OnlyInsideABundle) {
    struct Case {
        const char* exe;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/opt/talvenix.app/Contents/MacOS/talvenix", fs::path("/opt/talvenix.app/Contents/Resources")},
        {"/x/y.app/Contents/MacOS/other-name", fs::path("/x/y.app/Contents/Resources")},
        {"/usr/bin/talvenix", std::nullopt},
        {"/opt/talvenix.app/Contents/Other/talvenix", std::nullopt},
        {"/opt/MacOS/talvenix", std::nullopt},
        {"talvenix", std::nullopt},
    };
    // The result is the Contents/Resources folder next to MacOS.
    for (const auto& c : cases) EXPECT_EQ(startup::resource_dir_of(c.exe), c.expected) << c.exe;
}

// With HOME set to an empty temporary folder and XDG_STATE_HOME unset, spawn_early cannot find the
// server and must not create .local under that HOME.
TEST(EarlyStart, OutsideABundleTheServerIsNotFoundAndNoLogIsTouched) {
    test_support::TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    auto early = startup::spawn_early();
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().text, "could not find the server: unknown path");
    EXPECT_FALSE(fs::exists(home.path() / ".local"));
}

// Each test gets a fresh temporary folder, and write_server puts the server script into it.
class ServerSpawn : public ::testing::Test {
protected:
    test_support::TempDir tmp;

    fs::path write_server(const std::string& body) {
        const fs::path p = tmp.path() / "talvenix-server";
        // The #! line lets exec run the body through /bin/sh; the stream is a temporary, so it is
        // flushed and closed before the permissions change.
        std::ofstream(p) << "#!/bin/sh\n" << body;
        // owner_all replaces every bit with read, write and execute for the owner only, which is
        // enough for exec.
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // Blocks until the child ends and returns its raw wait status; callers decode it with
    // WIFEXITED and WEXITSTATUS where they need to.
    static int reap(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

// The script records its arguments, environment, stdin target, and its pid next to field 5 of
// /proc/pid/stat (its process group). It then prints the port line to stdout and one line to
// stderr.
TEST_F(ServerSpawn, ServerSeesArgumentsStreamsEnvironmentAndItsOwnGroup) {
    const fs::path out = tmp.path() / "out";
    fs::create_directory(out);
    const fs::path program = write_server(
        "out=\"$TEST_OUT\"\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args\"\n"
        "env > \"$out/env\"\n"
        "readlink /proc/$$/fd/0 > \"$out/stdin\"\n"
        "echo \"$$ $(cut -d' ' -f5 /proc/$$/stat)\" > \"$out/group\"\n"
        "echo 4242\n"
        "echo 'to the log' >&2\n");
    // Reaching the script through the environment also shows that ordinary variables pass to the
    // server.
    ScopedEnv test_out("TEST_OUT", out.c_str());
    // Set in the parent so the test can check that spawn_server removes it from the server's
    // environment.
    ScopedEnv data("TALVENIX_DATA_DIR", "/should/not/pass");
    // A wrong value in the parent; the server must see the crash folder given to spawn_server
    // instead.
    ScopedEnv crash_env("TALVENIX_SHELL_CRASH_DIR", "/wrong");
    const fs::path log = tmp.path() / "server.log";
    // Opened for appending and handed over by move; the server's stderr should land here and
    // nowhere else.
    base::UniqueFd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));

    // Program, arguments, crash folder and log descriptor; the space in the crash folder name
    // checks that it is passed as a single value.
    auto early = supervision::spawn_server(
        {program, {"--frontend-dist", "/r/dist"}, tmp.path() / "crash dir", std::move(log_fd)});
    ASSERT_TRUE(early) << early.error().text;
    auto line = early->port_line.recv_timeout(10s);
    ASSERT_TRUE(std::holds_alternative<std::string>(line));
    EXPECT_EQ(std::get<std::string>(line), "4242");
    // A fresh spawn is neither killed nor holds a status yet, so the test reaps the pid itself
    // below.
    EXPECT_FALSE(early->supervised.killed);
    EXPECT_FALSE(early->supervised.child.status);
    const int status = reap(early->supervised.child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(read_file(out / "args"), "--frontend-dist\n/r/dist\n");
    const std::string env = read_file(out / "env");
    EXPECT_EQ(env.find("TALVENIX_DATA_DIR"), std::string::npos);
    EXPECT_NE(env.find("TALVENIX_SHELL_CRASH_DIR=" + (tmp.path() / "crash dir").string() + "\n"),
              std::string::npos);
    EXPECT_EQ(env.find("/wrong"), std::string::npos);
    // The server's stdin is the null device, not whatever the test process had.
    EXPECT_EQ(read_file(out / "stdin"), "/dev/null\n");
    const std::string pid = std::to_string(early->supervised.child.pid);
    // A pid equal to its group id means the server leads a process group of its own.
    EXPECT_EQ(read_file(out / "group"), pid + " " + pid + "\n");
    // Only stderr reaches the log; the port line went to the channel instead.
    EXPECT_EQ(read_file(log), "to the log\n");
}

// A failed exec comes back as an error value whose text names the path and the OS error with its
// number.
TEST_F(ServerSpawn, ServerThatCannotStartIsAnErrorText) {
    const fs::path missing = tmp.path() / "server" / "talvenix-server";
    auto early = supervision::spawn_server({missing, {}, tmp.path(), base::UniqueFd()});
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().text,
              "could not start " + missing.string() + ": No such file or directory (os error 2)");

    // A plain file without execute bits; only the prefix is checked, since the reason depends on
    // the OS error.
    const fs::path not_executable = tmp.path() / "plain";
    std::ofstream(not_executable) << "data";
    early = supervision::spawn_server({not_executable, {}, tmp.path(), base::UniqueFd()});
    ASSERT_FALSE(early);
    // rfind at position 0 is a starts-with test.
    EXPECT_EQ(early.error().text.rfind("could not start " + not_executable.string() + ": ", 0), 0u)
        << early.error().text;
}

// The script closes its stdout before sleeping, so the reader reaches end-of-file with no line,
// and the channel reports Disconnected instead of a Timeout.
TEST_F(ServerSpawn, SilentServerLeavesTheChannelDisconnectedAndEmpty) {
    const fs::path program = write_server("exec >&-\nsleep 0.2\n");
    auto early = supervision::spawn_server({program, {}, tmp.path(), base::UniqueFd()});
    ASSERT_TRUE(early) << early.error().text;
    EXPECT_TRUE(
        std::holds_alternative<supervision::LineReceiver::Disconnected>(early->port_line.recv_timeout(10s)));
    // Reaped so no zombie is left behind.
    reap(early->supervised.child.pid);
}

// Live (not zombie) processes whose process group is `pgid`.
static int members_of_group(pid_t pgid) {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(in), {}};
        // The command name in parentheses may itself hold spaces or ')', so parsing starts after
        // the last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // close+2 skips the ')' and the space after it, leaving state, ppid and pgrp as the first
        // three fields.
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long ppid = 0, pgrp = 0;
        fields >> state >> ppid >> pgrp;
        // Zombie and dead entries no longer run, so they are not counted.
        if (pgrp == pgid && state != "Z" && state != "X") ++count;
    }
    return count;
}

// A panic, a lost display or a signal end the shell without its exit
// handler; the server and its group used to outlive it.
TEST_F(ServerSpawn, AShellThatEndsAbruptlyTakesTheServersGroupWithIt) {
    // A forked child acts as the shell: it spawns the server, reports the server pid over a pipe,
    // waits for the port line and leaves through _exit. After that, the server's whole group must
    // disappear.
    const fs::path out = tmp.path() / "out";
    fs::create_directory(out);
    // The server records a SIGTERM in a file, starts a child in its own group that ignores
    // SIGTERM, prints the port line and loops.
    const fs::path program = write_server(
        "trap 'echo TERM >> \"$TEST_OUT/signals\"; exit 0' TERM\n"
        "sh -c 'trap \"\" TERM; sleep 300' &\n"  // a child that ignores SIGTERM
        "echo 4242\n"
        "while :; do sleep 0.1; done\n");
    ScopedEnv test_out("TEST_OUT", out.c_str());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t shell = ::fork();
    if (shell == 0) {
        auto early = supervision::spawn_server({program, {}, std::nullopt, base::UniqueFd()});
        // Exit code 2 tells a failed spawn apart from the expected exit code 1.
        if (!early) ::_exit(2);
        const pid_t server = early->supervised.child.pid;
        [[maybe_unused]] auto n = ::write(report[1], &server, sizeof server);
        // Waiting for the port line makes sure the trap is set and the child started before the
        // shell vanishes.
        early->port_line.recv_timeout(10s);
        ::_exit(1);  // gone without stopping anything
    }
    ::close(report[1]);
    // The server leads its own group, so its pid is also the group id searched for below.
    pid_t server = -1;
    ASSERT_EQ(::read(report[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    ::close(report[0]);
    int status = 0;
    ::waitpid(shell, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // SIGTERM at once, SIGKILL after the grace for the child that ignores it.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Polls every 100 ms for up to 15 s until no live member remains.
    while (members_of_group(server) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(members_of_group(server), 0);
    // A single TERM line: the server got SIGTERM once and left through its trap, while the child
    // that ignores it needed SIGKILL.
    EXPECT_EQ(read_file(out / "signals"), "TERM\n");
}

// With exactly two descriptors free, the server's stdout pipe takes them and
// the guard's own pipe cannot be made.
TEST_F(ServerSpawn, AGuardThatCannotStartWhenDescriptorsRunOutIsSaidInOneLine) {
    // exec replaces the shell with sleep, so the server is a single process that the SIGKILL below
    // ends.
    const fs::path program = write_server("exec sleep 60\n");
    // Forked because the test uses up this process's descriptors and redirects its stderr.
    test_support::run_forked([&] {
        base::UniqueFd said(::memfd_create("stderr", MFD_CLOEXEC));
        // A close-on-exec copy of stderr at 3 or above, so stderr can be restored once
        // spawn_server has returned.
        const int saved_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(said.get(), STDERR_FILENO);
        const std::vector<int> fillers = use_up_descriptors();
        ASSERT_GE(fillers.size(), 2u);
        ::close(fillers[0]);
        ::close(fillers[1]);

        auto early = supervision::spawn_server({program, {}, std::nullopt, base::UniqueFd()});

        // The remaining fillers are freed only after the spawn, so the shortage lasts through the
        // whole call.
        for (std::size_t i = 2; i < fillers.size(); ++i) ::close(fillers[i]);
        ::dup2(saved_stderr, STDERR_FILENO);
        // The spawn still succeeds: a missing guard is reported but does not fail the spawn.
        ASSERT_TRUE(early) << early.error().text;
        ::kill(early->supervised.child.pid, SIGKILL);
        reap(early->supervised.child.pid);
        std::string text(256, '\0');
        text.resize(
            static_cast<std::size_t>(std::max<ssize_t>(::pread(said.get(), text.data(), text.size(), 0), 0)));
        // A single stderr line carrying the OS error text and number for EMFILE.
        EXPECT_EQ(text, "talvenix: no server guard: Too many open files (os error 24)\n");
    });
}

// The cell keeps only the first instant set. An empty cell gives 0 ms, and a time before the
// stored instant also gives 0: t0-1s yields 0 where t0+1500ms yields 1500.
TEST(FirstPageLoadCell, OnlyTheFirstInstantCounts) {
    supervision::FirstPageLoad cell;
    EXPECT_FALSE(cell.get());
    EXPECT_EQ(cell.millis_since(), 0u);
    const auto t0 = supervision::FirstPageLoad::Clock::now();
    EXPECT_TRUE(cell.set_once(t0));
    EXPECT_FALSE(cell.set_once(t0 + 5s));
    EXPECT_EQ(cell.get(), t0);
    EXPECT_EQ(cell.millis_since(t0 + 1500ms), 1500u);
    EXPECT_EQ(cell.millis_since(t0 - 1s), 0u);
}
