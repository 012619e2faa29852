/*
 * Tests single-instance startup. claim derives lock and socket names from a hash of the home path,
 * takes an exclusive flock on the lock file and listens on the socket. A later claim for the same
 * home finds the lock held, connects without sending data, and returns an empty optional. serve
 * calls back once for each knock, and release removes only the socket this process bound while the
 * lock stays held. Other tests cover file modes and owners, stale and foreign files, waiting for a
 * holder, running out of descriptors during accept, and choosing the folder from XDG_RUNTIME_DIR.
 */
#include "main/startup/instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/panic.h"
#include "descriptor_fixture.h"
#include "startup_fixture.h"
#include "support/forked.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Short waits: these tests are about outcomes, not the 15 s budget.
startup::instance::ClaimOptions in(const fs::path& dir, std::chrono::milliseconds deadline = 2000ms) {
    // Uses the given folder with the private flag off, as a temporary folder is not checked for
    // privacy, and the given deadline.
    return startup::instance::ClaimOptions{dir, false, deadline, 20ms};
}

// The base name claim uses plus .lock; sock_path below differs only in the suffix.
fs::path lock_path(const fs::path& dir, std::string_view id) {
    return startup::instance::base(dir, id).string() + ".lock";
}
fs::path sock_path(const fs::path& dir, std::string_view id) {
    return startup::instance::base(dir, id).string() + ".sock";
}

// Whether another open file description could take the lock at `path` now.
bool lock_is_free(const fs::path& path) {
    // A fresh open gives a separate open file description, so flock conflicts with the claim's
    // lock even inside this process; a failed open counts as not free.
    base::UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return other && ::flock(other.get(), LOCK_EX | LOCK_NB) == 0;
}

// Binds and closes at once, leaving a socket file on disk that nobody listens on.
void bind_socket_at(const fs::path& path) {
    base::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf truncates a path too long for sun_path instead of writing past it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
}

// Waits for one connection on `listener`; gives how many bytes it carried,
// or -1 when none came.
int accept_one(int listener, std::chrono::milliseconds wait = 5000ms) {
    // Waits for a pending connection, then reads once: 0 means the peer closed without sending,
    // which is how a second launch knocks.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return -1;
    base::UniqueFd conn(::accept(listener, nullptr, nullptr));
    if (!conn) return -1;
    char buf[16];
    return static_cast<int>(::read(conn.get(), buf, sizeof buf));
}

}  // namespace

// Three ids with their hashes, including the empty id, whose result is FNV-1a's starting value;
// base then joins the folder and the hex hash.
TEST(InstanceNames, Fnv1aOfHomeIn16LowerHexDigits) {
    struct Case {
        std::string_view id;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"foobar", 0x85944171f73967e8ULL},
    };
    for (const auto& c : cases) EXPECT_EQ(startup::instance::fnv1a(c.id), c.hash) << c.id;
    EXPECT_EQ(startup::instance::base("/tmp", ""), fs::path("/tmp/talvenix-cbf29ce484222325"));
    EXPECT_EQ(startup::instance::base("/run/user/7", "foobar"),
              fs::path("/run/user/7/talvenix-85944171f73967e8"));
    // Raw bytes, not text: a byte above 0x7f is hashed as it is.
    EXPECT_NE(startup::instance::fnv1a("\xff"), startup::instance::fnv1a("\xc3\xbf"));
}

TEST(InstanceNames, SmallHashesAreZeroPadded) {
    // This hash begins with a zero nibble, which is kept, so every name has 16 digits.
    EXPECT_EQ(startup::instance::base("/tmp", "/home/user600"), fs::path("/tmp/talvenix-0e40137c9821d519"));
}

// As an ordinary user with the usual umask, since the lock file's mode and
// owner are the point.
TEST(InstanceClaim, FirstLaunchHoldsThePrivateLockAndListens) {
    // Runs as an ordinary user, so the mode and owner checks see what a normal launch would
    // produce.
    test_support::run_unprivileged([] {
        test_support::TempDir tmp;
        auto first = startup::instance::claim("/home/first", in(tmp.path()));
        ASSERT_TRUE(first) << first.error().text;
        ASSERT_TRUE(first->has_value());
        struct stat st {};
        // lstat does not follow links, so a symlinked lock could not pass as a regular file.
        ASSERT_EQ(::lstat(lock_path(tmp.path(), "/home/first").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Owner read and write only, whatever the usual umask allows.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        ASSERT_EQ(::lstat(sock_path(tmp.path(), "/home/first").c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // The lock really is taken: another open file description cannot take it.
        base::UniqueFd other(::open(lock_path(tmp.path(), "/home/first").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), -1);
    });
}

// The second claim succeeds with an empty optional, having connected to the first one's socket and
// closed it without sending.
TEST(InstanceClaim, SecondLaunchKnocksWithoutDataAndGetsNothing) {
    test_support::TempDir tmp;
    auto first = startup::instance::claim("/home/same", in(tmp.path()));
    ASSERT_TRUE(first && first->has_value());
    auto second = startup::instance::claim("/home/same", in(tmp.path()));
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_FALSE(second->has_value());
    EXPECT_EQ(accept_one((*first)->get()), 0);  // connected, then closed without a byte
}

// Different ids hash to different base names, so each claim holds its own lock and socket.
TEST(InstanceClaim, DifferentHomesRunSideBySide) {
    test_support::TempDir tmp;
    auto a = startup::instance::claim("/home/a", in(tmp.path()));
    auto b = startup::instance::claim("/home/b", in(tmp.path()));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->has_value());
    EXPECT_TRUE(b->has_value());
}

// A socket file with no listener must not block the claim; the new socket takes its place and
// accepts connections.
TEST(InstanceClaim, StaleSocketFromACrashedInstanceIsReplaced) {
    test_support::TempDir tmp;
    const fs::path sock = sock_path(tmp.path(), "/home/crashed");
    bind_socket_at(sock);  // and never removed, as a killed instance leaves it
    ASSERT_TRUE(fs::exists(sock));
    auto claim = startup::instance::claim("/home/crashed", in(tmp.path()));
    ASSERT_TRUE(claim) << claim.error().text;
    ASSERT_TRUE(claim->has_value());
    // The new socket is live.
    base::UniqueFd c(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // connect succeeds only if someone listens at the path, so the file there is the new socket.
    EXPECT_EQ(::connect(c.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
}

// The lock is held but no socket exists; once the 200 ms deadline passes, the claim returns
// not-first without an error.
TEST(InstanceClaim, GivesUpSilentlyWhenTheHolderNeverListens) {
    test_support::TempDir tmp;
    // A holder between taking the lock and binding its socket.
    base::UniqueFd holder(
        ::open(lock_path(tmp.path(), "/home/slow").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    auto claim = startup::instance::claim("/home/slow", in(tmp.path(), 200ms));
    ASSERT_TRUE(claim) << claim.error().text;
    EXPECT_FALSE(claim->has_value());
}

// The holder lets go after 100 ms, well inside the 10 s deadline, and the retrying claim then
// becomes first.
TEST(InstanceClaim, BecomesFirstWhenTheHolderQuitsWhileRetrying) {
    test_support::TempDir tmp;
    base::UniqueFd holder(
        ::open(lock_path(tmp.path(), "/home/quit").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    std::thread quitter([&] {
        std::this_thread::sleep_for(100ms);
        // Closing the only descriptor of that open file description releases its flock.
        holder.reset();
    });
    auto claim = startup::instance::claim("/home/quit", in(tmp.path(), 10'000ms));
    quitter.join();
    ASSERT_TRUE(claim) << claim.error().text;
    EXPECT_TRUE(claim->has_value());
}

// /tmp is shared: a lock file that is not ours, or not a plain file, must
// not decide whether we run.
TEST(InstanceClaim, OddLockFilesAreClaimErrors) {
    struct Case {
        const char* name;
        // Captureless lambdas, so they convert to this plain function pointer.
        void (*plant)(const fs::path& lock, const fs::path& dir);
    };
    const Case cases[] = {
        {"symlink",
         [](const fs::path& lock, const fs::path& dir) {
             std::ofstream(dir / "target") << "";
             // A link to a regular file, so the check must look at the link itself and not at its
             // target.
             fs::create_symlink(dir / "target", lock);
         }},
        {"directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
        {"fifo", [](const fs::path& lock, const fs::path&) { ::mkfifo(lock.c_str(), 0666); }},
    };
    for (const auto& c : cases) {
        test_support::TempDir tmp;
        const fs::path lock = lock_path(tmp.path(), "/home/odd");
        c.plant(lock, tmp.path());
        auto claim = startup::instance::claim("/home/odd", in(tmp.path()));
        EXPECT_FALSE(claim) << c.name;
        EXPECT_FALSE(fs::exists(sock_path(tmp.path(), "/home/odd"))) << c.name;
    }
}

// Root plants what another user would leave; an ordinary user claims, since
// owners and modes mean nothing to root.
TEST(InstanceClaim, AnotherUsersLockFileOrAReadOnlyFolderIsAClaimError) {
    // Root sets up the files, and the claim then runs as the ordinary test user.
    ASSERT_EQ(::geteuid(), 0u) << "needs root, to plant files that belong to another user";
    const struct {
        const char* name;
        mode_t folder_mode;
        int lock_mode;  // -1: no lock file
        const char* error;
    } cases[] = {
        {"writable_lock_of_another_user", 0777, 0666, "is not a regular file owned by this user"},
        {"read_only_lock_of_another_user", 0777, 0644, "ermission denied"},
        {"read_only_folder", 0555, -1, "ermission denied"},
    };
    // The expected texts leave out the first letter, so both Permission and permission match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The planted lock belongs to root, which from the claimant's side is another user.
        test_support::TempDir shared("talvenix-shared");
        const fs::path lock = lock_path(shared.path(), "/home/foreign");
        if (c.lock_mode >= 0) {
            std::ofstream(lock) << "";
            ASSERT_EQ(::chmod(lock.c_str(), static_cast<mode_t>(c.lock_mode)), 0);
        }
        // The folder's mode is applied after planting, so setup can still write into a folder the
        // case makes read-only.
        ASSERT_EQ(::chmod(shared.path().c_str(), c.folder_mode), 0);
        test_support::run_unprivileged([&] {
            auto claim = startup::instance::claim("/home/foreign", in(shared.path()));
            ASSERT_FALSE(claim);
            EXPECT_NE(claim.error().text.find(c.error), std::string::npos) << claim.error().text;
            EXPECT_FALSE(fs::exists(sock_path(shared.path(), "/home/foreign")));
        });
    }
}

// A path below a regular file can never be created, so the claim fails.
TEST(InstanceClaim, UncreatableDirectoryIsAnError) {
    test_support::TempDir tmp;
    std::ofstream(tmp.path() / "file") << "x";
    auto claim = startup::instance::claim("/home/x", in(tmp.path() / "file" / "sub"));
    EXPECT_FALSE(claim);
}

// Three later claims knock once each; serve calls back once per knock, and release removes the
// socket while the lock file stays present and held.
TEST(InstanceService, EveryKnockCallsBackOnceAndReleaseKeepsTheLock) {
    test_support::TempDir tmp;
    auto first = startup::instance::claim("/home/served", in(tmp.path()));
    ASSERT_TRUE(first && first->has_value());
    auto knocks = std::make_shared<std::atomic<int>>(0);
    // The move-only listener is wrapped in a shared_ptr so the lambda stays copyable.
    base::spawn_detached("knocks", [listener = std::make_shared<base::UniqueFd>(std::move(**first)), knocks] {
        startup::instance::serve(std::move(*listener), [knocks] { ++*knocks; });
    });
    for (int i = 0; i < 3; ++i) {
        auto again = startup::instance::claim("/home/served", in(tmp.path()));
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->has_value());
    }
    // Polls up to 5 s in 10 ms steps, because the callbacks run on the detached thread.
    for (int i = 0; i < 500 && *knocks < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(*knocks, 3);

    startup::instance::release("/home/served");
    EXPECT_FALSE(fs::exists(sock_path(tmp.path(), "/home/served")));
    EXPECT_TRUE(fs::exists(lock_path(tmp.path(), "/home/served")));
    EXPECT_FALSE(lock_is_free(lock_path(tmp.path(), "/home/served"))) << "still held after release";
}

// No descriptor left for a knock waiting in the backlog (EMFILE): the
// service neither spins nor counts the same knock again and again, and
// takes it once a descriptor is free.
TEST(InstanceService, AnAcceptThatFailsWhileDescriptorsRunOutIsOneKnockTriedAgainUntilItGoesThrough) {
    // Forked because the test uses up the descriptor table of its process.
    test_support::run_forked([] {
        test_support::TempDir tmp;
        auto first = startup::instance::claim("/home/starved", in(tmp.path()));
        ASSERT_TRUE(first && first->has_value());
        const fs::path sock = sock_path(tmp.path(), "/home/starved");
        base::UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
        // The connection waits in the backlog before descriptors run out, so accept has a pending
        // knock but no free slot for it.
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Used up before the service starts: a blocked accept holds a
        // descriptor of its own.
        const std::vector<int> fillers = use_up_descriptors();
        ASSERT_FALSE(fillers.empty());
        auto knocks = std::make_shared<std::atomic<int>>(0);
        base::spawn_detached("knocks",
                             [listener = std::make_shared<base::UniqueFd>(std::move(**first)), knocks] {
                                 startup::instance::serve(std::move(*listener), [knocks] { ++*knocks; });
                             });

        std::this_thread::sleep_for(300ms);
        // After 300 ms the failing accept has led to exactly one callback, not one for each retry.
        EXPECT_EQ(knocks->load(), 1) << "one waiting knock, counted once";

        ::close(fillers.back());
        for (int i = 0; i < 500 && knocks->load() < 2; ++i) std::this_thread::sleep_for(10ms);
        // Freeing one filler lets the pending accept succeed, which adds a second callback.
        EXPECT_EQ(knocks->load(), 2) << "accepted once a descriptor was free";
    });
}

// A cleaner or a second instance may have put another socket in its place.
TEST(InstanceService, ReleaseRemovesOnlyTheSocketThisProcessBound) {
    // The socket this claim bound is replaced by a new one at the same path, and release must
    // leave that new file alone.
    test_support::TempDir tmp;
    auto first = startup::instance::claim("/home/replaced", in(tmp.path()));
    ASSERT_TRUE(first && first->has_value());
    const fs::path sock = sock_path(tmp.path(), "/home/replaced");
    ASSERT_EQ(::unlink(sock.c_str()), 0);
    bind_socket_at(sock);
    startup::instance::release("/home/replaced");
    EXPECT_TRUE(fs::exists(sock)) << "someone else's socket was removed";

    // release for an id never claimed here returns without touching anything.
    startup::instance::release("/home/never-claimed");  // nothing of ours: nothing happens
}

// The lock file went away between our open and our lock: the lock taken on
// it is worth nothing, and the claim starts over on the file at the path.
TEST(InstanceClaim, ALockFileRemovedWhileWaitingIsOpenedAgain) {
    // The cleaner unlinks the held lock and then releases it, so the waiting claim's lock lands on
    // a file no longer at the path and must open the path again.
    test_support::TempDir tmp;
    const fs::path lock = lock_path(tmp.path(), "/home/cleaned");
    base::UniqueFd holder(::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    std::thread cleaner([&] {
        std::this_thread::sleep_for(100ms);  // the claim has opened the file and waits
        ::unlink(lock.c_str());
        holder.reset();
    });
    auto claim = startup::instance::claim("/home/cleaned", in(tmp.path(), 10'000ms));
    cleaner.join();
    ASSERT_TRUE(claim) << claim.error().text;
    ASSERT_TRUE(claim->has_value());
    // The claim created a new lock file at the path and holds it.
    ASSERT_TRUE(fs::exists(lock));
    EXPECT_FALSE(lock_is_free(lock)) << "the claim holds a lock on a file nobody else will open";
}

// XDG_RUNTIME_DIR is used only when set to an absolute path, and then with the private check on;
// an unset, empty or relative value falls back to /tmp without that check.
TEST(InstanceFolder, TheRuntimeFolderWhenSetToAPathElseTmp) {
    struct Case {
        const char* runtime;
        const char* dir;
        bool private_dir;
    };
    const Case cases[] = {
        {nullptr, "/tmp", false},
        {"", "/tmp", false},
        {"relative/dir", "/tmp", false},
        {"/run/user/1000", "/run/user/1000", true},
    };
    for (const auto& c : cases) {
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        const auto options = startup::instance::options_from_environment();
        EXPECT_EQ(options.dir, fs::path(c.dir)) << (c.runtime ? c.runtime : "unset");
        EXPECT_EQ(options.private_dir, c.private_dir) << (c.runtime ? c.runtime : "unset");
    }
}

// Root makes the folders, an ordinary user claims in them.
TEST(InstanceFolder, ARuntimeFolderThatIsNotPrivateIsAClaimError) {
    // Root builds a folder for each mode and owner, and the ordinary user claims with the private
    // flag set; anything but a 0700 folder owned by that user fails with a fixed message.
    ASSERT_EQ(::geteuid(), 0u) << "needs root, to make a folder of another user";
    const struct {
        const char* name;
        mode_t mode;
        bool ours;
        const char* error;  // empty: the claim succeeds
    } cases[] = {
        {"private", 0700, true, ""},
        {"open_to_the_group", 0750, true, "is not private to this user"},
        {"open_to_all", 0777, true, "is not private to this user"},
        {"another_users", 0700, false, "is not private to this user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root("talvenix-runtime");
        // 0755 lets the ordinary user reach the runtime folder inside.
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        const fs::path runtime = root.path() / "runtime";
        ASSERT_EQ(::mkdir(runtime.c_str(), c.mode), 0);
        // chmod follows mkdir because the umask reduces mkdir's mode.
        ASSERT_EQ(::chmod(runtime.c_str(), c.mode), 0);
        if (c.ours) {
            const passwd* account = ::getpwnam(test_support::test_user);
            ASSERT_NE(account, nullptr);
            ASSERT_EQ(::chown(runtime.c_str(), account->pw_uid, account->pw_gid), 0);
        }
        test_support::run_unprivileged([&] {
            auto claim = startup::instance::claim(
                "/home/runtime", startup::instance::ClaimOptions{runtime, true, 2000ms, 20ms});
            // An empty expected error marks the case that should succeed.
            if (*c.error == '\0') {
                ASSERT_TRUE(claim) << claim.error().text;
                EXPECT_TRUE(claim->has_value());
                EXPECT_TRUE(fs::exists(sock_path(runtime, "/home/runtime")));
                return;
            }
            ASSERT_FALSE(claim);
            EXPECT_EQ(claim.error().text, "the runtime folder " + runtime.string() + " " + c.error);
            std::error_code unreadable;  // another user's folder cannot even be looked into
            // No lock file was created in a rejected folder; the error_code overload keeps an
            // unreadable folder from throwing.
            EXPECT_FALSE(fs::exists(lock_path(runtime, "/home/runtime"), unreadable));
        });
    }
}
