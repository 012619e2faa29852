#include <string>

#include "host/app.h"
#include "update/status.h"

namespace update {

void alert(const host::App& app, Answer answer) {
    const AlertText words = alert_text(answer);
    host::MessageDialog dialog;
    dialog.title = std::string(words.title);
    dialog.text = std::string(words.text);
    dialog.kind = host::MessageDialog::Kind::Info;
    dialog.parent = app.window("main");
    app.show_message(std::move(dialog), [](bool) {});
}

}  // namespace update
