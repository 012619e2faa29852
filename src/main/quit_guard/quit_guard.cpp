#include "main/quit_guard/quit_guard.h"

#include <memory>
#include <string>

#include "base/utf8.h"
#include "main/placement/placement.h"
#include "main/quit_guard/activity.h"
#include "main/quit_guard/activity_query.h"
#include "main/supervision/supervision.h"

namespace quit_guard {

namespace {

bool allow(QuitGuard& guard, bool restart) {
    // `restart` first: whoever sees `approved` also sees the matching restart.
    guard.restart.store(restart);
    guard.approved.store(true);
    return true;
}

// The lines of the confirmation dialog; empty whenever the quit may go ahead.
std::vector<std::string> busy_reasons(const host::App& app) {
    auto backend = app.try_state<supervision::ServerSupervisor>();
    if (!backend) return {};
    auto port = backend->current_port();
    if (!port) return {};
    // Any failure while asking lets the quit go ahead, silently.
    auto answer = query_activity(*port);
    if (!answer) return {};
    auto activity = parse_activity(base::utf8::lossy(*answer));
    if (!activity) return {};
    return quit_reasons(*activity);
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace

bool quit_requested(const host::App& app, bool restart) {
    auto& guard = app.state<QuitGuard>();
    if (guard.approved.load()) return true;
    if (guard.asking.load()) {
        placement::bring_forward(app);
        return false;
    }
    auto lines = busy_reasons(app);
    if (lines.empty()) return allow(guard, restart);

    guard.asking.store(true);
    placement::bring_forward(app);

    host::MessageDialog dialog;
    dialog.kind = host::MessageDialog::Kind::Warning;
    dialog.title = restart ? "Restart talvenix?" : "Quit talvenix?";
    dialog.text = join_lines(lines);
    dialog.buttons = std::pair<std::string, std::string>{restart ? "Restart" : "Quit", "Cancel"};
    dialog.parent = app.window("main");
    // Quitting or restarting now cancels the work the lines name.
    dialog.destructive = true;
    // The answer holds the application weakly: a dialog facility that keeps
    // its callbacks must not keep the application alive through them.
    app.show_message(std::move(dialog), [weak = host::WeakApp(app), restart](bool confirmed) {
        auto app = weak.lock();
        if (!app) return;
        auto& guard = app->state<QuitGuard>();
        guard.asking.store(false);
        if (!confirmed) return;
        guard.restart.store(restart);
        guard.approved.store(true);
        app->exit(0);
    });
    return false;
}

}  // namespace quit_guard
