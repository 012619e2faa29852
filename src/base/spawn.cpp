/*
 * Starts a child process with posix_spawn. Spawn first collects settings: environment changes,
 * redirections of the three standard descriptors and which signals are reset. start() then builds
 * the environment from `environ` minus unset_ plus set_, and puts `program` in front of `args` as
 * argv. It gives the child its own process group, an empty signal mask and the chosen default
 * dispositions. File actions redirect the standard streams and close every descriptor above 2.
 * start() is const and keeps no state, so it can run again to start another child.
 */
#include "base/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/panic.h"

extern char** environ;

namespace base {

namespace {

// "PATH=/bin" gives "PATH"; an entry without '=' is its own name.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The pointers point into `texts`, so `texts` must stay alive and unresized until posix_spawn
// returns; the final nullptr ends the array, as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Keeps child_fd within 0 to 2, so it is a valid index into the three-entry streams_.
void check_stream(int child_fd) {
    if (child_fd < STDIN_FILENO || child_fd > STDERR_FILENO)
        panic("a child's standard descriptor is 0, 1 or 2");
}

}  // namespace

Spawn::Spawn(std::string program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {}

void Spawn::unset_env(std::string name) { unset_.push_back(std::move(name)); }

void Spawn::set_env(std::string name, std::string value) {
    // The name also goes into unset_, so an inherited copy is dropped and only the new entry
    // reaches the child.
    unset_.push_back(name);
    set_.push_back(std::move(name) + "=" + std::move(value));
}

void Spawn::null_stream(int child_fd) {
    check_stream(child_fd);
    streams_[static_cast<std::size_t>(child_fd)] = Stream{Stream::Kind::Null, -1};
}

void Spawn::dup_stream(int fd, int child_fd) {
    check_stream(child_fd);
    streams_[static_cast<std::size_t>(child_fd)] = Stream{Stream::Kind::Dup, fd};
}

void Spawn::default_signals(std::vector<int> signals) { default_signals_ = std::move(signals); }

void Spawn::default_all_signals() { all_signals_default_ = true; }

std::expected<pid_t, int> Spawn::start() const {
    std::vector<std::string> env;
    // `environ` may be null, so the loop checks it before reading entries.
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (std::ranges::find(unset_, name_of(entry)) == unset_.end()) env.emplace_back(entry);
    }
    // The entries set here follow the inherited ones that were kept.
    env.insert(env.end(), set_.begin(), set_.end());
    std::vector<std::string> argv_text{program_};
    argv_text.insert(argv_text.end(), args_.begin(), args_.end());
    auto argv = pointers(argv_text);
    auto envp = pointers(env);

    SpawnSetup setup;
    sigset_t none, defaults;
    sigemptyset(&none);
    if (all_signals_default_) {
        sigfillset(&defaults);
    } else {
        sigemptyset(&defaults);
        for (int sig : default_signals_) sigaddset(&defaults, sig);
    }
    // With the group set to 0, the child's process group id is its own pid, so terminal signals
    // sent to our group do not reach it.
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    // The empty mask unblocks in the child every signal that this thread has blocked.
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);

    // Actions run in order for descriptors 0, 1 and 2; /dev/null is opened read-only for standard
    // input and write-only for the other two.
    for (int child_fd = STDIN_FILENO; child_fd <= STDERR_FILENO; ++child_fd) {
        const Stream& stream = streams_[static_cast<std::size_t>(child_fd)];
        if (stream.kind == Stream::Kind::Null)
            posix_spawn_file_actions_addopen(&setup.actions, child_fd, "/dev/null",
                                             child_fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        if (stream.kind == Stream::Kind::Dup)
            posix_spawn_file_actions_adddup2(&setup.actions, stream.fd, child_fd);
    }
    // A descriptor that was left inheritable (by a launcher, a library) must
    // not reach the child: a lock or a pipe it holds would outlive us.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, program_.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    // posix_spawn returns the error number itself rather than setting errno.
    if (rc != 0) return std::unexpected(rc);
    return pid;
}

}  // namespace base
