#pragma once

#include <string>

namespace supervision {

// A wait status as the logs show it: "exit status: N", or "signal: N (NAME)"
// with " (core dumped)" when the system reports one.
std::string status_text(int wait_status);

// True for a normal exit with exactly `code`.
bool exited_with(int wait_status, int code);

}  // namespace supervision
