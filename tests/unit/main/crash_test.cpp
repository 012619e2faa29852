/*
 * Exercises the crash module: the JSON text of a crash record, how record files are named and
 * written, which folder holds them and how that folder is opened, the rotating server log, and the
 * panic hook that writes a record before a thread or the process ends. record_json produces the
 * text, record_in writes it into a folder prepared the way open_crash_dir prepares one, and
 * crash_dir chooses that folder from XDG_STATE_HOME, HOME and TMPDIR. Tests that mount, drop
 * privileges or end the process run in a forked, unprivileged or death-test child, so the runner's
 * own state is untouched. The root-only tests assert an effective user id of 0 first, so a missing
 * privilege shows up as a clear failure message.
 */
#include "main/crash/crash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

#include "base/json.h"
#include "base/panic.h"
#include "main/startup/startup.h"
#include "startup_fixture.h"
#include "support/forked.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Returns every entry of dir sorted by path. The error_code overload makes a missing or unreadable
// folder give an empty list instead of throwing, so a test can compare it against an empty vector.
std::vector<fs::path> records_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    // Directory iteration order is unspecified, so sorting makes the order stable and comparisons
    // of the whole list repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// A string member, or "<missing>", so that a missing record fails cleanly.
std::string text_of(const base::json::Value& v, const char* key) {
    // find is only called on an object. A non-object value, a member that is absent and a member
    // that is not a string all give "<missing>".
    const auto* f = v.is_object() ? v.find(key) : nullptr;
    return f && f->is_string() ? f->text : "<missing>";
}

}  // namespace

// ---- record format ---------------------------------------------------------

TEST(CrashRecordFormat, ServerFailureReadsExactly) {
    // Pins the exact text: two-space indentation, the keys in a fixed order, an absent location
    // written as null, and no newline after the closing brace. at_unix is passed in explicitly, so
    // the output does not depend on the clock.
    EXPECT_EQ(
        crash::record_json("server_exit", "the server stopped (exit status: 3)", std::nullopt, 1700000000),
        "{\n"
        "  \"kind\": \"server_exit\",\n"
        "  \"message\": \"the server stopped (exit status: 3)\",\n"
        "  \"location\": null,\n"
        "  \"app_version\": \"1.6.1\",\n"
        "  \"at_unix\": 1700000000\n"
        "}");
}

TEST(CrashRecordFormat, PanicKeepsLocationAndEscapesTheMessage) {
    // The message holds a newline, quotes, a backslash and a control byte. Each one must be
    // escaped for the text to parse and to come back as the same bytes.
    const std::string json =
        crash::record_json("panic", "line one\n\"quoted\" \\ \x01", std::string("src/main/x.cpp:12:5"), 7);
    auto parsed = base::json::parse(json);
    ASSERT_TRUE(parsed) << parsed.error().text;
    ASSERT_TRUE(parsed->is_object());
    std::vector<std::string> keys;
    // Collecting the keys in member order checks the order in which they were written, not only
    // that they are present.
    for (const auto& [k, v] : parsed->members) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "message", "location", "app_version", "at_unix"}));
    EXPECT_EQ(parsed->find("message")->text, "line one\n\"quoted\" \\ \x01");
    EXPECT_EQ(parsed->find("location")->text, "src/main/x.cpp:12:5");
    EXPECT_EQ(parsed->find("at_unix")->int_value, 7);
    EXPECT_NE(json.back(), '\n');
}

TEST(CrashRecordFormat, InvalidUtf8InTheMessageStillGivesValidJson) {
    // A lone byte that is not valid UTF-8 must still give text that the JSON parser accepts.
    const std::string json = crash::record_json("panic", "bad \xff byte", std::nullopt, 0);
    auto parsed = base::json::parse(json);
    ASSERT_TRUE(parsed) << parsed.error().text;
    // The bad byte is replaced by a substitute sequence rather than dropped, and the text around
    // it is kept as it was.
    EXPECT_EQ(parsed->find("message")->text, "bad \xEF\xBF\xBD byte");
}

// ---- record files ----------------------------------------------------------

TEST(CrashRecordFiles, NameIsMillisecondsAndContentHasNoFinalNewline) {
    test_support::TempDir tmp;
    const fs::path dir = tmp.path() / "a" / "b";  // created with its parents
    // Taken before the write, so the millisecond stamp in the file name must be at least this
    // value. Nothing bounds it from above.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto written = crash::record_in(dir, "server_exit", "the server never reported a port", std::nullopt);
    ASSERT_TRUE(written);
    std::smatch m;
    const std::string name = written->filename().string();
    // The name must be "shell-crash-", then digits with no leading zero, then ".json". Only digits
    // are allowed between the prefix and the suffix.
    ASSERT_TRUE(std::regex_match(name, m, std::regex("shell-crash-([1-9][0-9]*)\\.json"))) << name;
    EXPECT_GE(std::stoll(m[1]), before);
    const std::string content = read_file(*written);
    // Together with the next check, this shows the file starts at its opening brace and ends at
    // its closing brace, with no leading whitespace and no final newline.
    EXPECT_EQ(content.front(), '{');
    EXPECT_EQ(content.back(), '}');
    auto parsed = base::json::parse(content);
    ASSERT_TRUE(parsed);
    // A nullopt location is stored as JSON null, not as an empty string and not as a missing key.
    EXPECT_TRUE(parsed->find("location")->is_null());
    EXPECT_EQ(parsed->find("kind")->text, "server_exit");
}

TEST(CrashRecordFiles, RecordsMadeInTheSameMillisecondAreAllKept) {
    test_support::TempDir tmp;
    std::set<std::string> messages;
    // Twenty-five writes in a tight loop will usually share a millisecond. Every message is
    // distinct, so if any record overwrote another, one message would be missing from the set
    // compared below.
    for (int i = 0; i < 25; ++i) {
        const std::string msg = "event " + std::to_string(i);
        ASSERT_TRUE(crash::record_in(tmp.path(), "panic", msg, std::string("f.cpp:1:1")));
        messages.insert(msg);
    }
    std::set<std::string> found;
    for (const auto& p : records_in(tmp.path()))
        found.insert(base::json::parse(read_file(p))->find("message")->text);
    EXPECT_EQ(found, messages);
}

TEST(CrashRecordFiles, ConcurrentRecordsFromSeveralThreadsAreAllKept) {
    test_support::TempDir tmp;
    std::vector<std::thread> threads;
    // Four threads each write 10 records, so 40 files are expected. The messages t*100+i are
    // unique for t up to 3 and i up to 9, but only the file count is checked.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                crash::record_in(tmp.path(), "panic", std::to_string(t * 100 + i), std::nullopt);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(records_in(tmp.path()).size(), 40u);
}

TEST(CrashRecordFiles, UnusableDirectoryWritesNothingAndDoesNotThrow) {
    test_support::TempDir tmp;
    const fs::path blocker = tmp.path() / "file";
    // A regular file where a folder is needed makes every path beneath it impossible to create.
    std::ofstream(blocker) << "x";
    // record_in reports the failure through its return value.
    EXPECT_FALSE(crash::record_in(blocker / "sub", "panic", "m", std::nullopt));
    // HOME now points at the file, so the folder that record derives from the environment cannot
    // be made either. record must swallow that failure instead of throwing.
    ScopedEnv home("HOME", blocker.c_str());
    EXPECT_NO_THROW(crash::record("panic", "m", std::nullopt));
}

// A small file system of its own, filled up, in a mount namespace of the
// child's own so that nothing else sees it.
TEST(CrashRecordFiles, AFullDiskLeavesNoEmptyRecord) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root, to mount a small file system";
    test_support::TempDir tmp;
    test_support::run_forked([&] {
        // The child gets a mount namespace of its own. The next line marks every mount in it
        // private, so the tmpfs mounted next does not propagate back into the parent's namespace.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        // A 64 KiB tmpfs over the temporary folder, small enough to fill within a few writes.
        ASSERT_EQ(::mount("tmpfs", tmp.path().c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        const fs::path crash_dir = tmp.path() / "talvenix";
        // The crash folder is made before the disk is filled, so only the record's own write meets
        // the full disk.
        fs::create_directory(crash_dir);
        base::UniqueFd filler(::open((tmp.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const std::string block(4096, 'x');
        // Writes 4096-byte blocks until write stops returning a positive count. A short write near
        // the end still counts as positive, so the loop ends at the first failure.
        while (::write(filler.get(), block.data(), block.size()) > 0) {
        }
        // Confirms that the loop stopped because the disk was full and not for some other reason.
        ASSERT_EQ(errno, ENOSPC);

        EXPECT_FALSE(
            crash::record_in(crash_dir, "server_exit", "the server never reported a port", std::nullopt));
        // A failed record_in must leave no file behind, not even an empty or truncated one.
        EXPECT_EQ(records_in(crash_dir), std::vector<fs::path>{});
    });
}

// ---- crash directory -------------------------------------------------------

TEST(CrashDir, FollowsTheStateFolderThenHomeThenTmpdirThenTmp) {
    struct Case {
        const char* state;
        const char* home;
        const char* tmpdir;
        const char* expected;
    };
    // Each row gives the three variables, where nullptr means unset, and the folder expected back.
    // An empty or relative XDG_STATE_HOME is ignored, and an absolute one wins even when HOME is
    // unset. For example, with "/srv/state" set and HOME unset the result is still under
    // /srv/state. Without a usable HOME, TMPDIR is used, and /tmp when TMPDIR is unset too. The
    // fallback folder has a different name from the one under a state folder.
    const Case cases[] = {
        {nullptr, "/home/ann", "/var/t", "/home/ann/.local/state/talvenix"},
        {"", "/home/ann", "/var/t", "/home/ann/.local/state/talvenix"},
        {"relative/state", "/home/ann", "/var/t", "/home/ann/.local/state/talvenix"},
        {"/srv/state", "/home/ann", "/var/t", "/srv/state/talvenix"},
        {"/srv/state", nullptr, "/var/t", "/srv/state/talvenix"},
        {nullptr, "", "/var/t", "/var/t/talvenix-crash"},
        {nullptr, nullptr, "/var/t", "/var/t/talvenix-crash"},
        {nullptr, nullptr, nullptr, "/tmp/talvenix-crash"},
        {nullptr, "", nullptr, "/tmp/talvenix-crash"},
    };
    for (const auto& c : cases) {
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv home("HOME", c.home);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        // The message prints "(unset)" for nullptr rows, so a failing row shows the exact
        // environment it ran with.
        EXPECT_EQ(crash::crash_dir(), fs::path(c.expected))
            << "XDG_STATE_HOME=" << (c.state ? c.state : "(unset)")
            << " HOME=" << (c.home ? c.home : "(unset)") << " TMPDIR=" << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST(CrashDir, IsCreatedPrivateAndOnlyAFolderOfOursIsUsed) {
    test_support::run_unprivileged([] {
        test_support::TempDir tmp;
        const fs::path made = tmp / "state" / "talvenix";
        // open_crash_dir creates the missing parent "state" as well as the folder itself.
        ASSERT_TRUE(crash::open_crash_dir(made));
        // Only the owner's read, write and search bits may be set, that is mode 0700.
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);

        // Ours but too open (an older run's umask): narrowed, not refused.
        const fs::path open_one = tmp / "open";
        fs::create_directory(open_one);
        // perms::all is 0777. open_crash_dir must narrow it to 0700 and succeed, not fail.
        fs::permissions(open_one, fs::perms::all);
        ASSERT_TRUE(crash::open_crash_dir(open_one));
        EXPECT_EQ(fs::status(open_one).permissions() & fs::perms::all, fs::perms::owner_all);

        const fs::path target = tmp / "elsewhere";
        fs::create_directory(target);
        fs::create_directory_symlink(target, tmp / "link");
        std::ofstream(tmp / "file") << "x";
        // A symlink to a real folder and a regular file are both refused by all three entry
        // points.
        for (const char* name : {"link", "file"}) {
            EXPECT_FALSE(crash::open_crash_dir(tmp / name)) << name;
            EXPECT_FALSE(crash::record_in(tmp / name, "panic", "m", std::nullopt)) << name;
            EXPECT_FALSE(crash::open_server_log(tmp / name, crash::server_log_limit)) << name;
        }
        // The link's target stays empty, which shows that none of the calls followed the link.
        EXPECT_TRUE(fs::is_empty(target));
    });
}

// With HOME unset the crash folder is in the shared temporary folder, where
// another user may have made it first.
TEST(CrashDir, AnotherUsersFolderInTheSharedTemporaryFolderIsNotUsed) {
    ASSERT_EQ(::geteuid(), 0u) << "planting another user's folder needs root";
    test_support::TempDir shared;
    // A world-writable folder with the sticky bit, like a shared /tmp: any user may create entries
    // in it.
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    const fs::path planted = shared / "talvenix-crash";
    fs::create_directory(planted);
    // Made world-writable so that the permission bits alone would allow writing. Only the
    // ownership check keeps the unprivileged child out.
    fs::permissions(planted, fs::perms::all);  // root's, open to all
    test_support::run_unprivileged([&] {
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", nullptr);
        ScopedEnv tmpdir("TMPDIR", shared.path().c_str());
        // With both the state folder and HOME unset, crash_dir falls back to TMPDIR and lands
        // exactly on the planted folder.
        ASSERT_EQ(crash::crash_dir(), planted);
        auto refused = crash::open_crash_dir(planted);
        ASSERT_FALSE(refused);
        // The error text is the folder's path followed by " belongs to another user".
        EXPECT_EQ(refused.error().text, planted.string() + " belongs to another user");
        EXPECT_FALSE(crash::open_server_log(planted, crash::server_log_limit));
        // record returns nothing, so its outcome is checked afterwards from outside: the planted
        // folder must stay empty.
        crash::record("panic", "m", std::nullopt);
    });
    EXPECT_TRUE(fs::is_empty(planted));
}

// ---- server log ------------------------------------------------------------

TEST(ServerLog, RotatesAtTheLimitAndAppendsBelowIt) {
    struct Case {
        std::uint64_t size;
        bool rotated;
    };
    // Rotation happens when the existing size is at or above the limit. For example, at limit-1
    // the call appends, the log grows by 4 bytes to limit+3, and server.log.1 keeps "older
    // generation".
    const Case cases[] = {{crash::server_log_limit, true},
                          {crash::server_log_limit + 10, true},
                          {crash::server_log_limit - 1, false},
                          {0, false}};
    for (const auto& c : cases) {
        test_support::TempDir tmp;
        const fs::path log = tmp.path() / "server.log";
        const fs::path old = tmp.path() / "server.log.1";
        // Having an older generation already in place shows that a rotation replaces server.log.1
        // rather than keeping both.
        std::ofstream(old) << "older generation";
        {
            std::ofstream out(log);
            out << "head";
        }
        // Resizing truncates "head", or pads it with zero bytes, to reach the exact size under
        // test.
        fs::resize_file(log, c.size);
        auto fd = crash::open_server_log(tmp.path(), crash::server_log_limit);
        ASSERT_TRUE(fd) << fd.error().text;
        ASSERT_EQ(::write(fd->get(), "new\n", 4), 4);
        fd->reset();
        if (c.rotated) {
            // After a rotation, the old log at its full size has become server.log.1, and the new
            // server.log holds only the new line.
            EXPECT_EQ(fs::file_size(old), c.size) << c.size;
            EXPECT_EQ(read_file(log), "new\n") << c.size;
        } else {
            EXPECT_EQ(fs::file_size(log), c.size + 4) << c.size;
            EXPECT_EQ(read_file(old), "older generation") << c.size;
        }
    }
}

TEST(ServerLog, CreatedWhenMissingTogetherWithItsDirectory) {
    test_support::TempDir tmp;
    const fs::path dir = tmp.path() / ".local" / "state" / "talvenix";
    // Every folder from .local downwards is missing, and open_server_log creates the whole chain.
    auto fd = crash::open_server_log(dir, crash::server_log_limit);
    ASSERT_TRUE(fd);
    EXPECT_TRUE(fs::exists(dir / "server.log"));
    // Opening a new log is not a rotation, so no server.log.1 appears.
    EXPECT_FALSE(fs::exists(dir / "server.log.1"));
    EXPECT_EQ(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC,
              FD_CLOEXEC);  // never leaks into the server by accident
}

TEST(ServerLog, ALinkOrAFifoInItsPlaceIsRefusedWithoutBlocking) {
    test_support::run_unprivileged([] {
        test_support::TempDir tmp;
        const fs::path dir = tmp / "crash";
        ASSERT_TRUE(crash::open_crash_dir(dir));
        const fs::path victim = tmp / "victim";
        std::ofstream(victim) << "precious";
        // server.log is a symlink to a file outside the crash folder. The open must fail with this
        // exact text, and the target's content must stay untouched.
        fs::create_symlink(victim, dir / "server.log");
        auto linked = crash::open_server_log(dir, crash::server_log_limit);
        ASSERT_FALSE(linked);
        EXPECT_EQ(linked.error().text, "server.log is a link");
        EXPECT_EQ(read_file(victim), "precious");

        fs::remove(dir / "server.log");
        ASSERT_EQ(::mkfifo((dir / "server.log").c_str(), 0600), 0);
        // Blocking, this open would wait for a reader forever.
        EXPECT_FALSE(crash::open_server_log(dir, crash::server_log_limit));

        // A record never lands in a planted link either.
        fs::remove(dir / "server.log");
        // With server.log gone, the folder is plain again. The new record must be a regular file
        // of mode 0600, not a link.
        auto rec = crash::record_in(dir, "panic", "m", std::nullopt);
        ASSERT_TRUE(rec);
        EXPECT_FALSE(fs::is_symlink(*rec));
        EXPECT_EQ(fs::status(*rec).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    });
}

// A read-only HOME: the error names the folder that could not be made, not
// the missing one below it.
TEST(ServerLog, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    test_support::run_unprivileged([] {
        test_support::TempDir home;
        // Mode 0555 removes write permission, so .local cannot be created under HOME. The message
        // has the form "cannot create <path>: <strerror text> (os error <errno>)".
        ASSERT_EQ(::chmod(home.path().c_str(), 0555), 0);
        auto log =
            crash::open_server_log(home.path() / ".local" / "state" / "talvenix", crash::server_log_limit);
        ASSERT_FALSE(log);
        EXPECT_EQ(log.error().text,
                  "cannot create " + (home.path() / ".local").string() + ": Permission denied (os error 13)");
        ::chmod(home.path().c_str(), 0755);
    });
}

TEST(ServerLog, ErrorsAreReturned) {
    test_support::TempDir tmp;
    const fs::path blocker = tmp.path() / "file";
    std::ofstream(blocker) << "x";
    // A regular file used as a parent makes folder creation fail.
    EXPECT_FALSE(crash::open_server_log(blocker / "logs", crash::server_log_limit));
    // A directory where the log should be cannot be opened for appending.
    fs::create_directories(tmp.path() / "d" / "server.log");
    auto fd = crash::open_server_log(tmp.path() / "d", crash::server_log_limit);
    ASSERT_FALSE(fd);
    // Only a non-empty message is required here, not its exact wording.
    EXPECT_FALSE(fd.error().text.empty());
}

// ---- panic hook (each case in a child process) -------------------------------

class PanicHook : public ::testing::Test {
protected:
    // Serves as HOME for the forked child. The parent reads the record from it once the child has
    // ended.
    test_support::TempDir tmp;

    // The single record a child left under `home`, parsed.
    static base::json::Value only_record(const fs::path& home) {
        // The child unsets XDG_STATE_HOME, so its record lands under HOME/.local/state.
        const auto files = records_in(home / ".local" / "state" / "talvenix");
        EXPECT_EQ(files.size(), 1u);
        // When no file was found, a default Value is returned, so the callers' text_of checks fail
        // cleanly instead of crashing.
        if (files.empty()) return {};
        auto v = base::json::parse(read_file(files.front()));
        EXPECT_TRUE(v);
        return v ? *v : base::json::Value{};
    }
    base::json::Value only_record() const { return only_record(tmp.path()); }
    // Runs inside the death-test child. It points HOME at the given folder and unsets
    // XDG_STATE_HOME so that crash_dir resolves under HOME, and only then installs the hook.
    static void enter_child(const fs::path& home) {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
        crash::install_panic_hook();
    }
    void enter_child() const { enter_child(tmp.path()); }
};

TEST_F(PanicHook, PanicOnTheMainThreadRecordsThenReportsAndEndsWith101) {
    const int n = 42;
    EXPECT_EXIT(
        {
            enter_child();
            startup::run_guarded([n]() -> int { base::panic("main went wrong " + std::to_string(n)); });
        },
        ::testing::ExitedWithCode(101),
        "thread 'main' panicked at .*crash_test\\.cpp:[0-9]+:[0-9]+:\nmain went wrong 42");
    const auto rec = only_record();
    EXPECT_EQ(text_of(rec, "kind"), "panic");
    EXPECT_EQ(text_of(rec, "message"), "main went wrong 42");
    // Relative to the source tree: the build machine's folders stay out.
    EXPECT_TRUE(std::regex_match(text_of(rec, "location"),
                                 std::regex("tests/unit/main/crash_test\\.cpp:[0-9]+:[0-9]+")))
        << text_of(rec, "location");
    EXPECT_EQ(text_of(rec, "app_version"), "1.6.1");
}

TEST_F(PanicHook, PanicOnAnotherThreadRecordsAndEndsOnlyThatThread) {
    // The worker's panic must end only that thread. The main thread outlives it and exits with its
    // own status 7.
    EXPECT_EXIT(
        {
            enter_child();
            std::atomic<bool> done{false};
            base::spawn_detached("crash-worker", [&] {
                // Flag sets done in its destructor. The main thread's wait ends only once the
                // worker's stack has been unwound past this frame.
                struct Flag {
                    std::atomic<bool>& d;
                    ~Flag() { d = true; }
                } flag{done};
                base::panic("worker went wrong");
            });
            while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::_Exit(7);  // still alive: only the worker ended
        },
        ::testing::ExitedWithCode(7),
        "thread 'crash-worker' panicked at .*crash_test\\.cpp:[0-9]+:[0-9]+:\nworker went wrong");
    // The record was written before the worker ended, and it carries a location.
    const auto rec = only_record();
    EXPECT_EQ(text_of(rec, "message"), "worker went wrong");
    EXPECT_NE(text_of(rec, "location"), "<missing>");
}

TEST_F(PanicHook, UncaughtExceptionsAreRecordedWithTheirText) {
    struct Case {
        const char* name;
        void (*thrower)();
        const char* message;
    };
    // A std::exception gives its what() text, and a thrown std::string gives its own text. Any
    // other payload gives the generic message "panic".
    const Case cases[] = {
        {"std_exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"text", [] { throw std::string("owned text"); }, "owned text"},
        {"other_payload", [] { throw 42; }, "panic"},
    };
    for (const auto& c : cases) {
        // Each case runs in its own HOME subfolder, so only_record finds exactly the one file that
        // case wrote.
        const fs::path home = tmp.path() / c.name;
        EXPECT_EXIT(
            {
                enter_child(home);
                std::thread(c.thrower).join();
            },
            ::testing::ExitedWithCode(101), std::string("panicked at .*:\n") + c.message)
            << c.name;
        const auto rec = only_record(home);
        EXPECT_EQ(text_of(rec, "kind"), "panic") << c.name;
        EXPECT_EQ(text_of(rec, "message"), c.message) << c.name;
        EXPECT_NE(text_of(rec, "location"), "<missing>") << c.name;
    }
}

// A panic inside build_context, run under run_guarded, still ends the process with status 101 and
// leaves its record.
TEST_F(PanicHook, FailedContextBuildEndsWith101AfterTheRecord) {
    EXPECT_EXIT(
        {
            enter_child();
            startup::run_guarded([] {
                startup::build_context([]() -> host::AppConfig { base::panic("context went wrong"); });
                return 0;
            });
        },
        ::testing::ExitedWithCode(101), "context went wrong");
    EXPECT_EQ(text_of(only_record(), "message"), "context went wrong");
}
