#pragma once

namespace startup {

// What a launcher may hand down that the shell cannot live with: a closed
// standard descriptor (the next file opened would take its place and get
// every diagnostic line), an ignored SIGCHLD (children are then reaped by
// the kernel, and the server's end is never seen) and blocked signals (a
// blocked SIGTERM never ends the shell). Dispositions set to "ignore" stay as
// they are otherwise: SIGHUP under nohup, SIGINT for a background job.
//
// Called first in main, before any file is opened or thread started (new
// threads inherit the signal mask).
void repair_inherited_state();

}  // namespace startup
