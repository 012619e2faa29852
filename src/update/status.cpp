#include "update/status.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace update {

base::json::Value Status::to_json() const {
    using base::json::Value;
    return Value::object({
        {"state", Value::from_string(std::string(state))},
        {"message", message ? Value::from_string(*message) : Value::null()},
    });
}

namespace {

// A copy that cannot update itself: there is no Applications folder here, so
// the folder that cannot be written is named instead (that of the bundle,
// where the new one would go), and the user is asked to move the app to one
// that can.
constexpr std::string_view read_only_title = "Move talvenix to a folder you can write to, to update it.";

std::string read_only_folder(const std::optional<std::filesystem::path>& bundle) {
    if (!bundle) return "";
    return base::printable(bundle->parent_path().string()) + " can\u2019t be written to.";
}

}  // namespace

Status status_of(const State& state, bool installable, const std::optional<std::filesystem::path>& bundle) {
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
    if (!installable) {
        const std::string folder = read_only_folder(bundle);
        return {"readonly", std::string(read_only_title) + (folder.empty() ? "" : " " + folder)};
    }
    if (state.last_outcome == Answer::CheckFailed)
        return {"failed", "Couldn\u2019t check for updates. Try again later."};
    if (state.last_outcome == Answer::DownloadFailed)
        return {"failed", "Couldn\u2019t download the new version. Try again later."};
    if (state.last_outcome == Answer::UpToDate) return {"idle", "You have the latest version of talvenix."};
    return {"idle", std::nullopt};
}

Status Updates::status() {
    auto state = lock();
    return status_of(*state, installable(), bundle());
}

std::string_view page_word(PageWord word) {
    static constexpr std::array<std::string_view, 7> words = {
        "checking", "downloading", "ready", "none", "failed", "readonly", "installfailed",
    };
    // Only a value cast from outside the enumeration is out of range; "failed"
    // is the least misleading word for it.
    const auto index = std::to_underlying(word);
    return index < words.size() ? words[index] : words[std::to_underlying(PageWord::Failed)];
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

AlertText alert_text(Answer answer, const std::optional<std::filesystem::path>& bundle) {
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
            return {std::string(read_only_title), read_only_folder(bundle)};
    }
    return {"", ""};
}

}  // namespace update
