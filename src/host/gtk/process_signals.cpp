#include "host/gtk/process_signals.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <signal.h>

#include <cstdlib>

namespace host::gtk {

namespace {

bool ignored(int sig) {
    struct sigaction now {};
    return ::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void drop(int) {}

}  // namespace

void watch_stop_signals(std::function<void(int)> on_signal) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        if (ignored(signal_number)) continue;
        // Lives as long as the process: the sources are never removed.
        auto* source = new std::pair<std::function<void(int)>, int>(on_signal, signal_number);
        g_unix_signal_add(
            signal_number,
            [](gpointer data) -> gboolean {
                auto* s = static_cast<std::pair<std::function<void(int)>, int>*>(data);
                s->first(s->second);
                return G_SOURCE_CONTINUE;
            },
            source);
    }
}

void keep_sigusr1_harmless() {
    // The engine reads the user's own choice from its variable.
    if (std::getenv("JSC_SIGNAL_FOR_GC")) return;
    // The engine's own call for this; not in its installed headers, so looked
    // up rather than linked: a WebKit without it keeps SIGUSR1 for itself.
    using Configure = void (*)(int);
    auto configure = reinterpret_cast<Configure>(::dlsym(RTLD_DEFAULT, "JSConfigureSignalForGC"));
    if (!configure) return;
    // SIGRTMIN is counted after the C library's own real-time signals.
    configure(SIGRTMIN + 6);
    if (ignored(SIGUSR1)) return;
    struct sigaction action {};
    action.sa_handler = drop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace host::gtk
