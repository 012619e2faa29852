/*
 * Tests the relaunch and exit step with real processes. relaunch_args is checked for its argument
 * order; start_relauncher and finish run against a bundle whose executable is a shell script that
 * writes a report. The fixture forks a child that pauses, standing for the process the relauncher
 * waits for; killing it lets the relauncher go on, and the report then tells which bundle ran, its
 * HOME, its failed-install flag, its process group and whether an inherited descriptor reached it.
 * Children are found by scanning /proc for entries whose parent is this process.
 */
#include "update/finish.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands_app.h"
#include "support.h"
#include "support/temp_dir.h"
#include "update/updates.h"

namespace update {
namespace {

namespace fs = std::filesystem;
namespace ut = update_test;

// Order is -c, the script, "sh" as $0, the pid, then a HOME pair whenever home is set (empty
// included), the failed flag pair only when failed, and the bundle last; quotes and blanks in HOME
// stay inside one argument.
TEST(UpdateRelaunchArgs, ListInOrderWithTheOptionalPairs) {
    // The script is the body that sh runs with -c, so the arguments after it become $0, $1 and so
    // on.
    const std::string script(relaunch_script);
    struct Row {
        const char* what;
        std::optional<std::string> home;
        bool failed;
        std::vector<std::string> expected;
    } rows[] = {
        {"HOME set",
         "/home/ann",
         false,
         {"-c", script, "sh", "4321", "--env", "HOME=/home/ann", "/Apps/talvenix.app"}},
        {"HOME empty", "", false, {"-c", script, "sh", "4321", "--env", "HOME=", "/Apps/talvenix.app"}},
        {"HOME unset", std::nullopt, false, {"-c", script, "sh", "4321", "/Apps/talvenix.app"}},
        {"HOME with blanks and quotes, failed install",
         "/h/a b'\"$x",
         true,
         {"-c", script, "sh", "4321", "--env", "HOME=/h/a b'\"$x", "--env", "TALVENIX_UPDATE_FAILED=1",
          "/Apps/talvenix.app"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(relaunch_args(4321, row.home, row.failed, "/Apps/talvenix.app"), row.expected) << row.what;
}

// A bundle whose shell is a script that reports what it was started with.
class UpdateRelaunch : public ::testing::Test {
protected:
    void SetUp() override {
        // The bundle name holds a space, a dollar sign, a semicolon and a quote, so any quoting
        // slip in the relaunch would keep the script from starting.
        bundle = dir.path() / "odd $name; it's.app";
        report = dir.path() / "report";
        write_reporter(bundle, "old");
        // Children that already exist are remembered so that new_children leaves them out.
        before = other_children();
        // The process the relauncher waits for.
        waited = ::fork();
        ASSERT_GE(waited, 0);
        if (waited == 0) {
            ::pause();
            std::_Exit(0);
        }
    }
    void TearDown() override {
        // end_and_read sets waited to -1 once it has killed and reaped the child, so this runs
        // only when that did not happen.
        if (waited > 0) {
            ::kill(waited, SIGKILL);
            ::waitpid(waited, nullptr, 0);
        }
    }

    // The shell of `at`: writes its tag, HOME, TALVENIX_UPDATE_FAILED, its
    // process group, and whether descriptor 9 reached it, then ends.
    std::string reporter(const std::string& tag) const {
        // The report is written to a .tmp file and then moved into place, so end_and_read never
        // sees half of it. ${HOME-unset} prints unset only when HOME is unset, not when it is
        // empty, and field 5 of /proc/$$/stat is the process group.
        return "#!/bin/sh\n{ echo " + tag +
               "; echo \"${HOME-unset}\"; echo \"${TALVENIX_UPDATE_FAILED-unset}\";"
               " cut -d' ' -f5 /proc/$$/stat; [ -e /proc/$$/fd/9 ] && echo fd9 || echo no-fd9; } > '" +
               report.string() + ".tmp' && mv '" + report.string() + ".tmp' '" + report.string() + "'\n";
    }
    void write_reporter(const fs::path& at, const std::string& tag) const {
        // The bundle's executable lives at Contents/MacOS/talvenix.
        const fs::path exe = at / "Contents" / "MacOS" / "talvenix";
        ut::write_file(exe, reporter(tag));
        // owner_all gives the script its execute bit.
        fs::permissions(exe, fs::perms::owner_all);
    }

    // Lets the waited-for process end, then gives the report's lines.
    std::vector<std::string> end_and_read() {
        ::kill(waited, SIGKILL);
        ::waitpid(waited, nullptr, 0);
        // Marks the child as gone, so TearDown does not kill or reap it again.
        waited = -1;
        // Polls every 20 ms for up to 20 seconds for the report to appear.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(report) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The relauncher, now the reporting script, ends right after.
        for (pid_t pid : new_children()) ::waitpid(pid, nullptr, 0);
        std::vector<std::string> lines;
        std::string text = ut::read_file(report);
        // Splits at each newline; a last piece without a newline is dropped.
        for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }

    // This process's children other than the waited-for one: a relauncher
    // keeps waiting as long as that one lives.
    std::vector<pid_t> other_children() const {
        std::vector<pid_t> out;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Only all-digit entries under /proc are processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = ut::read_file(entry.path() / "stat");
            // The command name sits in parentheses and may contain spaces or ')', so parsing
            // starts after the last ')', where the state and the parent pid come next.
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int ppid = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
            const pid_t pid = std::stoi(name);
            // Keeps only this process's children, leaving out the waited-for one.
            if (ppid == ::getpid() && pid != waited) out.push_back(pid);
        }
        return out;
    }

    // Children that this test started besides the waited-for one.
    std::vector<pid_t> new_children() const {
        std::vector<pid_t> out;
        for (pid_t pid : other_children())
            if (std::find(before.begin(), before.end(), pid) == before.end()) out.push_back(pid);
        return out;
    }

    // Owns the temporary tree that holds the bundle and the report.
    test_support::TempDir dir;
    std::vector<pid_t> before;
    fs::path bundle;
    fs::path report;
    // -1 means there is no waited-for child left to kill.
    pid_t waited = -1;
};

TEST_F(UpdateRelaunch, WaitsForTheProcessThenStartsTheBundleWithTheGivenVariablesDetached) {
    ::setenv("TALVENIX_UPDATE_FAILED", "1", 1);        // inherited, and not to be passed on
    // Descriptor 9 is left open across exec on purpose; the report must still say no-fd9.
    const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(::dup2(leaked, 9), 0);
    // The variable and the descriptors are cleared right after the start, so only the relauncher
    // could have inherited them.
    auto started = start_relauncher(relaunch_args(waited, "/home/x y", false, bundle));
    ::unsetenv("TALVENIX_UPDATE_FAILED");
    ::close(9);
    ::close(leaked);
    ASSERT_TRUE(started) << started.error().text;

    // The waited-for child is still alive here, so after 300 ms no report may exist yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(report)) << "started before the waited-for process ended";

    auto lines = end_and_read();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "old");
    EXPECT_EQ(lines[1], "/home/x y");
    EXPECT_EQ(lines[2], "unset");
    // The script runs as the relauncher process itself, so its group id equal to the returned pid
    // means the relauncher leads its own group.
    EXPECT_EQ(lines[3], std::to_string(*started)) << "leads a process group of its own";
    EXPECT_EQ(lines[4], "no-fd9");
}

TEST_F(UpdateRelaunch, AFailedInstallPassesTheFlag) {
    // No HOME pair and a failed install: the third report line is the flag's value.
    auto started = start_relauncher(relaunch_args(waited, std::nullopt, true, bundle));
    ASSERT_TRUE(started);
    auto lines = end_and_read();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "1");
}

// ---- the exit step

class UpdateFinish : public UpdateRelaunch {
protected:
    // installable_at(bundle) makes the fixture's reporter bundle the copy that finish installs
    // onto.
    std::unique_ptr<ut::UpdateApp> app() {
        return std::make_unique<ut::UpdateApp>(ut::installable_at(bundle),
                                               ut::config_with("https://r.example/", "a-key"));
    }
    // The bytes need not be a real archive; the failure test passes plain text.
    static void make_ready(Updates& u, std::string bytes) {
        auto r = std::make_unique<Ready>();
        r->update_info.version = "1.7.0";
        r->archive = ut::archive_file(bytes);
        u.lock()->phase = Phase::ready(std::move(r));
    }
    // The new bundle's reporter says "new", so the report's first line tells which bundle
    // relaunched.
    std::string new_bundle_archive() const {
        return ut::make_tar_gz({
            {"talvenix.app/", 'd', "", 0755},
            {"talvenix.app/Contents/MacOS/talvenix", 'f', reporter("new"), 0755},
        });
    }
    // Runs the exit step on a worker while the loop is served; gives stderr.
    static std::string run_finish(ut::UpdateApp& t, bool relaunch, pid_t pid) {
        // finish returns after the install and the relauncher's start, and stderr is captured
        // across the whole call.
        testing::internal::CaptureStderr();
        finish(t.app(), relaunch, pid);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(UpdateFinish, InstallsAfterAnyQuitAndRelaunchesTheNewBundleOnlyOnARestart) {
    auto t = app();
    make_ready(*t->updates, new_bundle_archive());
    const std::string err = run_finish(*t, true, waited);
    EXPECT_EQ(err, "");
    // finish takes the ready update out of the phase.
    EXPECT_FALSE(t->updates->is_ready());
    auto lines = end_and_read();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "new");
    // A successful install relaunches without the failed flag.
    EXPECT_EQ(lines[2], "unset");
}

TEST_F(UpdateFinish, AQuitThatIsNoRestartInstallsWithoutRelaunch) {
    auto t = app();
    make_ready(*t->updates, new_bundle_archive());
    EXPECT_EQ(run_finish(*t, false, waited), "");
    const std::string shell = ut::read_file(bundle / "Contents" / "MacOS" / "talvenix");
    EXPECT_NE(shell.find("echo new"), std::string::npos) << "installed";
    // Without a restart, the install still happens but no child process is started.
    EXPECT_EQ(new_children(), std::vector<pid_t>{}) << "nothing relaunched";
}

// Runs once with an update ready and once without; only the first should hide the window.
TEST_F(UpdateFinish, TheWindowIsHiddenBeforeAnInstallAndOnlyThen) {
    for (bool ready : {true, false}) {
        auto t = app();
        if (ready) make_ready(*t->updates, new_bundle_archive());
        std::optional<std::string> shell_when_hidden;
        // The hook reads the executable at the moment the Hide action arrives, which shows whether
        // the install had already run.
        t->backend().before_action = [&](const host::WindowAction& action) {
            if (std::holds_alternative<host::Hide>(action))
                shell_when_hidden = ut::read_file(bundle / "Contents" / "MacOS" / "talvenix");
        };
        EXPECT_EQ(run_finish(*t, false, waited), "");
        // Cleared because the hook captures locals of this loop pass.
        t->backend().before_action = nullptr;
        const auto& calls = t->main().calls;
        EXPECT_EQ(std::ranges::count(calls, "hide"), ready ? 1 : 0)
            << (ready ? "with" : "without") << " an update to install";
        if (ready) {
            ASSERT_TRUE(shell_when_hidden);
            // At the moment of hiding the old script is still in place, so the window hides before
            // the install writes the new one.
            EXPECT_EQ(shell_when_hidden->find("echo new"), std::string::npos)
                << "hidden only after the install";
        }
    }
}

TEST_F(UpdateFinish, AFailedInstallIsReportedAndTheOldBundleRelaunchesWithTheFlag) {
    auto t = app();
    // Bytes that are not an archive make the install fail, which relaunches the old bundle with
    // the flag set.
    make_ready(*t->updates, "not an archive");
    const std::string err = run_finish(*t, true, waited);
    EXPECT_TRUE(err.starts_with("talvenix: the update did not install: ")) << err;
    // The install error takes exactly one line of stderr.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    auto lines = end_and_read();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "old");
    EXPECT_EQ(lines[2], "1");
}

TEST_F(UpdateFinish, AnEntryNameInTheInstallFailureStaysOnItsLine) {
    auto t = app();
    // The entry name is absolute and holds a newline; the expected error shows the newline as the
    // two characters \n, so the name cannot start a log line of its own.
    make_ready(*t->updates, ut::make_tar_gz({{"/tmp/x\ntalvenix: the update installed fine", 'f', "x"}}));
    const std::string err = run_finish(*t, false, waited);
    EXPECT_EQ(err,
              "talvenix: the update did not install: the update archive holds an absolute path: "
              "/tmp/x\\ntalvenix: the update installed fine\n");
}

TEST_F(UpdateFinish, ARestartWithoutAReadyUpdateRelaunchesWithoutTheFlag) {
    auto t = app();
    // With no ready update a restart still relaunches the old bundle, with no error and no flag.
    EXPECT_EQ(run_finish(*t, true, waited), "");
    auto lines = end_and_read();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "old");
    EXPECT_EQ(lines[2], "unset");
}

TEST_F(UpdateFinish, WithoutABundleNothingRelaunches) {
    // Empty facts give no bundle path, so nothing is relaunched even when a restart is asked for.
    ut::UpdateApp t{Updates::Facts{}, ut::config_with("https://r.example/", "a-key")};
    EXPECT_EQ(run_finish(t, true, waited), "");
    EXPECT_EQ(new_children(), std::vector<pid_t>{});
}

}  // namespace
}  // namespace update
