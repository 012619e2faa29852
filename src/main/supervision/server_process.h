#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace supervision {

// The started server process. Its pid also names its process group.
struct Child {
    pid_t pid = -1;
    // waitpid()-style status (WIFEXITED, WEXITSTATUS, ...) once collected.
    std::optional<int> status;
};

// Dropping it neither signals nor waits for the server: the server is only
// ever stopped explicitly.
struct Supervised {
    Child child;
    bool killed = false;  // set once SIGKILL went to the group
};

// Whether the server has ended, without waiting and without collecting its
// status (waitid with WNOWAIT): the status stays for reap().
bool peek_ended(const Child& child);

// Waits for the server to end and collects its status into `child`; none
// when the wait fails.
std::optional<int> reap(Child& child);

// The same, for a server that may not be able to end at once (stuck in
// uninterruptible I/O: a hung network volume, a FUSE file system, a
// device): none when it has not ended within `limit`.
std::optional<int> reap_within(Child& child, std::chrono::milliseconds limit, std::chrono::milliseconds tick);

// Sends `sig` to the server's process group, and to the server itself when
// it has left that group. Nothing once the server is reaped: its pid is no
// longer ours. The result is of no use to anyone, so it is dropped.
void signal_server(const Child& child, int sig);

// Peeks at once and again after each `tick` until the server has ended or
// `grace` has passed; true when it has ended.
bool wait_for_end(const Child& child, std::chrono::milliseconds grace, std::chrono::milliseconds tick);

}  // namespace supervision
