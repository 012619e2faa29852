/*
 * Tests base::Spawn by running /bin/sh scripts that write facts about the child process to a pipe:
 * its environment, open descriptors, process group, stdin and ignored signals. run_script creates
 * the pipe, puts its write end on the child's stdout, lets each test configure the Spawn, starts
 * the child, closes its own write end, reads until end of file, then reaps the child.
 */
#include "base/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/io.h"

namespace {

// Runs `script` under /bin/sh as `spawn` sets it up, with its standard
// output on a pipe; gives what it wrote once it ended.
struct ScriptRun {
    pid_t pid = -1;
    std::string out;
    int status = -1;
};

ScriptRun run_script(const std::string& script, void (*set_up)(base::Spawn&)) {
    int fds[2];
    // Both ends are close-on-exec, so the child gets the write end only through dup_stream onto
    // stdout.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd read_end(fds[0]), write_end(fds[1]);
    base::Spawn spawn("/bin/sh", {"-c", script});
    spawn.dup_stream(write_end.get(), STDOUT_FILENO);
    set_up(spawn);
    ScriptRun run;
    const auto pid = spawn.start();
    EXPECT_TRUE(pid.has_value()) << (pid ? 0 : pid.error());
    // If start fails, the run comes back with pid -1, empty output and status -1.
    if (!pid) return run;
    run.pid = *pid;
    // The parent must drop its copy of the write end, or read would never see end of file while
    // the child is running.
    write_end.reset();
    char buffer[4096];
    for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(n));
    ::waitpid(run.pid, &run.status, 0);
    return run;
}

TEST(Spawn, TheChildGetsThisEnvironmentWithTheChangesAskedFor) {
    ::setenv("SPAWN_KEPT", "kept", 1);
    ::setenv("SPAWN_DROPPED", "x", 1);
    ::setenv("SPAWN_DROPPEDX", "longer name", 1);
    ::setenv("SPAWN_REPLACED", "old", 1);
    // ${v-unset} prints "unset" for a missing variable. SPAWN_DROPPEDX shares a prefix with the
    // dropped name, so unset_env must match whole names. grep -c would print 2 if the replaced
    // variable appeared twice. The value "a=b" must arrive whole.
    const ScriptRun run = run_script(
        R"(for v in SPAWN_KEPT SPAWN_DROPPED SPAWN_DROPPEDX SPAWN_REPLACED SPAWN_NEW; do
               eval "printf '%s|' \"\${$v-unset}\""; done
           env | grep -c '^SPAWN_REPLACED=')",
        [](base::Spawn& s) {
            s.unset_env("SPAWN_DROPPED");
            s.set_env("SPAWN_REPLACED", "new");
            s.set_env("SPAWN_NEW", "a=b");
        });
    // Removes the variables from this process before the check, so a failing expectation still
    // leaves the environment clean.
    for (const char* name : {"SPAWN_KEPT", "SPAWN_DROPPED", "SPAWN_DROPPEDX", "SPAWN_REPLACED"})
        ::unsetenv(name);
    // A replaced variable is there once, with the new value.
    EXPECT_EQ(run.out, "kept|unset|longer name|new|a=b|1\n");
}

TEST(Spawn, TheChildHasOnlyItsStandardDescriptorsAndAGroupOfItsOwn) {
    // Left inheritable on purpose, as a careless library would.
    base::UniqueFd stray(::open("/dev/null", O_RDONLY));
    // The stray descriptor must be 3 or higher so that it is not one of the standard three the
    // child keeps.
    ASSERT_GE(stray.get(), 3);
    const std::string stray_fd = std::to_string(stray.get());
    // Field five of /proc/$$/stat is the process group, and it must equal the child's pid. With
    // stdin on /dev/null, read hits end of file at once and prints "no input".
    const ScriptRun run = run_script("for fd in 0 1 2 " + stray_fd + R"(; do
                                        if [ -e /proc/$$/fd/$fd ]; then echo "$fd open"; else echo "$fd closed"; fi
                                      done
                                      read -r _ _ _ _ group _ < /proc/$$/stat && echo "$group"
                                      if read -r line; then echo input; else echo no input; fi)",
                                     [](base::Spawn& s) { s.null_stream(STDIN_FILENO); });
    EXPECT_EQ(run.out,
              "0 open\n1 open\n2 open\n" + stray_fd + " closed\n" + std::to_string(run.pid) + "\nno input\n");
}

// The signals a launcher ignores (SIGHUP under nohup) stay ignored unless
// they are asked back to their default.
TEST(Spawn, IgnoredSignalsStayIgnoredUnlessAskedBack) {
    struct Case {
        const char* what;
        void (*set_up)(base::Spawn&);
        bool hup_ignored;
        bool pipe_ignored;
    } cases[] = {
        {"as inherited", [](base::Spawn&) {}, true, true},
        {"SIGPIPE back", [](base::Spawn& s) { s.default_signals({SIGPIPE}); }, true, false},
        {"all back", [](base::Spawn& s) { s.default_all_signals(); }, false, false},
    };
    // The parent ignores SIGHUP and SIGPIPE during the cases and restores the old actions
    // afterwards.
    struct sigaction ignore {
    }, old_hup{}, old_pipe{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &old_hup);
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
    for (const auto& c : cases) {
        const ScriptRun run = run_script("sed -n 's/^SigIgn:\\t//p' /proc/$$/status", c.set_up);
        // SigIgn is a hex mask in which signal n is bit n-1.
        const unsigned long long ignored = std::strtoull(run.out.c_str(), nullptr, 16);
        EXPECT_EQ((ignored >> (SIGHUP - 1)) & 1, c.hup_ignored ? 1u : 0u) << c.what << ": " << run.out;
        EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1, c.pipe_ignored ? 1u : 0u) << c.what << ": " << run.out;
    }
    ::sigaction(SIGHUP, &old_hup, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
}

// When the program cannot be executed, start returns the errno from the failed exec instead of a
// pid.
TEST(Spawn, AProgramThatCannotStartGivesTheSystemsError) {
    const auto pid = base::Spawn("/nonexistent/program", {}).start();
    ASSERT_FALSE(pid.has_value());
    EXPECT_EQ(pid.error(), ENOENT);
}

}  // namespace
