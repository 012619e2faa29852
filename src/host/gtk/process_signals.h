#pragma once

#include <functional>

namespace host::gtk {

// SIGTERM, SIGINT and SIGHUP as main-loop sources that call `on_signal` with
// the signal's number. One that the launcher set to be ignored stays
// ignored, as command-line programs leave it: SIGHUP under nohup, SIGINT for
// a background job.
void watch_stop_signals(std::function<void(int)> on_signal);

// WebKit's JavaScript engine suspends threads with SIGUSR1 unless told to
// use another signal, and its handler crashes the process when a SIGUSR1
// comes from anywhere else (kill -USR1). It is given a real-time signal
// instead, which nobody sends by accident, and SIGUSR1 is caught and
// dropped (a handler, unlike "ignore", is not handed down to programs the
// shell starts). A signal the user chose (JSC_SIGNAL_FOR_GC) is left to
// the engine. Call before the toolkit starts and before any other thread
// does.
void keep_sigusr1_harmless();

}  // namespace host::gtk
