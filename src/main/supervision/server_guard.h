#pragma once

#include <sys/types.h>

#include "base/result.h"

namespace supervision {

// Makes sure the server's process group is stopped however the shell ends:
// a panic, a lost display, a signal or a kill end the shell without running
// its exit handler. A small guard process joins the server's group and waits
// for the end of a pipe that only the shell holds open; when the shell is
// gone it sends SIGTERM (and SIGCONT) to the group, gives it the usual grace
// and then SIGKILL, which also ends the guard. Stopping the group at exit
// ends the guard with it. Being a member, the guard also keeps the group's
// id from being reused while it waits. It goes by its own name, so that
// killing the shell by name (killall, pkill -x) leaves it to do its work.
//
// Call right after the server started, before other threads fork; fails
// with the system's error when the guard could not be started.
base::Result<void> guard_server_group(pid_t server);

// The guard's process name.
inline constexpr const char* guard_name = "talvenix-guard";

}  // namespace supervision
