#pragma once

// File modes mean nothing to root: tests about modes, ownership or
// writability run their body as an ordinary user when the suite runs as root.

#include <functional>
#include <string>

namespace test_support {

// The account that tests switch to when they run as root.
inline constexpr const char* test_user = "talvenix-test";

// Runs body in a forked child. As root the child first switches to
// `test_user` (groups, gid, uid) and gets a umask of 022; otherwise it keeps
// the caller's identity. A failed expectation, an exception or a crash in the
// body fails the calling test; a missing account fails it too, never skips.
void run_unprivileged(const std::function<void()>& body);

// True when the body of run_unprivileged runs without root's overrides.
bool can_drop_privileges(std::string* why = nullptr);

}  // namespace test_support
