#include "update/status.h"

#include <array>

namespace update {

base::json::Value Status::to_json() const {
    using base::json::Value;
    return Value::object({
        {"state", Value::from_string(std::string(state))},
        {"message", message ? Value::from_string(*message) : Value::null()},
    });
}

Status status_of(const State& state, bool installable) {
    // The phase decides before installable: a running cycle is always shown.
    switch (state.phase.kind()) {
        case Phase::Kind::Checking:
            return {"checking", "Checking for updates\u2026"};
        case Phase::Kind::Downloading:
            return {"downloading", "A new version of talvenix is downloading."};
        case Phase::Kind::Ready: {
            const Ready* ready = state.phase.ready_record();
            const std::string version = ready ? ready->update_info.version : std::string();
            return {"ready", "Version " + version + " is ready to install."};
        }
        case Phase::Kind::Idle:
            break;
    }
    if (!installable) return {"readonly", "Move talvenix to Applications to update it."};
    if (state.last_outcome == Answer::CheckFailed)
        return {"failed", "Couldn\u2019t check for updates. Try again later."};
    if (state.last_outcome == Answer::DownloadFailed)
        return {"failed", "Couldn\u2019t download the new version. Try again later."};
    if (state.last_outcome == Answer::UpToDate) return {"idle", "You have the latest version of talvenix."};
    return {"idle", std::nullopt};
}

Status Updates::status() {
    auto state = lock();
    return status_of(*state, installable());
}

std::string_view page_word(std::uint8_t index) {
    static constexpr std::array<std::string_view, 7> words = {
        "checking", "downloading", "ready", "none", "failed", "readonly", "installfailed",
    };
    // Out of range never happens through the transitions; "failed" is the
    // least misleading word should it ever.
    return index < words.size() ? words[index] : words[page_failed];
}

MenuLook menu_look(const Phase& phase) {
    switch (phase.kind()) {
        case Phase::Kind::Idle:
            return {"Check for Updates\u2026", true};
        case Phase::Kind::Checking:
            return {"Check for Updates\u2026", false};
        case Phase::Kind::Downloading:
            return {"Downloading Update\u2026", false};
        case Phase::Kind::Ready:
            return {"Restart to Update", true};
    }
    return {"Check for Updates\u2026", true};
}

AlertText alert_text(Answer answer) {
    switch (answer) {
        case Answer::UpToDate:
            return {"You have the latest version of talvenix.", ""};
        case Answer::DownloadStarted:
            return {"A new version of talvenix is downloading.", ""};
        case Answer::CheckFailed:
            return {"Couldn\u2019t check for updates.", "Try again later."};
        case Answer::DownloadFailed:
            return {"Couldn\u2019t download the new version.", "Try again later."};
        case Answer::ReadOnly:
            return {"Move talvenix to Applications to update it.", ""};
    }
    return {"", ""};
}

}  // namespace update
