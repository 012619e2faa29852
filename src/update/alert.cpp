/*
 * Shows an info dialog over the main window, with title and text from alert_text for the answer
 * and, when Updates is registered, its bundle path; the answer is ignored.
 */
#include <string>

#include "host/app.h"
#include "update/status.h"
#include "update/updates.h"

namespace update {

void alert(const host::App& app, Answer answer) {
    std::optional<std::filesystem::path> bundle;
    if (auto updates = app.try_state<Updates>()) bundle = updates->bundle();
    AlertText words = alert_text(answer, bundle);
    host::MessageDialog dialog;
    dialog.title = std::move(words.title);
    dialog.text = std::move(words.text);
    dialog.kind = host::MessageDialog::Kind::Info;
    dialog.parent = app.window("main");
    app.show_message(std::move(dialog), [](bool) {});
}

}  // namespace update
