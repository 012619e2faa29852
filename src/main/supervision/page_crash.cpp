/*
 * Decides what a page-process end does: reload the page, or show the stopped page when it follows
 * the previous end within page_crash_window.
 */
#include "main/supervision/page_crash.h"

#include <string>

#include "base/io.h"
#include "main/supervision/supervision.h"

namespace supervision {

void on_page_crashed(const host::App& app, const host::Window& window, const host::WindowEvent& event,
                     PageCrashes& crashes, std::chrono::steady_clock::time_point now) {
    // `last` is updated on every end. Ends at 0 s and 20 s give a reload and then the stopped
    // page; with a further end at 45 s, that one is again stopped, since it is 25 s after the 20 s
    // one.
    const bool again = crashes.last && now - *crashes.last < page_crash_window;
    crashes.last = now;
    const std::string how = event.over_memory_limit ? "went over its memory limit" : "crashed";
    if (!again) {
        base::write_diagnostic("the page's process " + how + "; reloading the page");
        (void)window.perform(host::Reload{});
        return;
    }
    base::write_diagnostic("the page's process " + how + " again; showing the stopped page");
    const auto launch = app.try_state<LaunchPage>();
    show_stopped(window, launch ? launch->url : app.local_root_url(), "running");
}

}  // namespace supervision
