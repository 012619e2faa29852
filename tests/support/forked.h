#pragma once

// Tests that change the process itself (limits, signal dispositions,
// descriptors, mounts, the user) do it in a forked child, so that the change
// ends with the child.

#include <functional>
#include <string>

namespace test_support {

// Runs body in a forked child. `setup` runs first there; a non-empty text it
// gives ends the child, and fails the calling test with that text. A failed
// expectation, an exception or a crash in the body fails the calling test.
void run_forked(const std::function<void()>& body, const std::function<std::string()>& setup = {});

}  // namespace test_support
