#pragma once

#include <chrono>
#include <optional>

#include "main/startup/early.h"

// Whether the server has ended, without waiting and without collecting its
// status (waitid with WNOWAIT): the status stays for reap().
bool peek_ended(const Child& child);

// Waits for the server to end and collects its status into `child`; none
// when the wait fails.
std::optional<int> reap(Child& child);

// Sends `sig` to the server's process group; the result is of no use to
// anyone, so it is dropped.
void signal_group(const Child& child, int sig);

// Peeks at once and again after each `tick` until the server has ended or
// `grace` has passed; true when it has ended.
bool wait_for_end(const Child& child, std::chrono::milliseconds grace, std::chrono::milliseconds tick);
