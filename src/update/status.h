#pragma once

// What the user and the pages see of the update state: the Status record, the
// check-updates menu item, the launch page's update word and the outcome dialog.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "update/updates.h"

namespace host {
class App;
}

namespace update {

struct Status {
    std::string_view state;  // idle, checking, downloading, ready, failed, readonly
    std::optional<std::string> message;

    // {"state":...,"message":...} in this order; message null when absent.
    base::json::Value to_json() const;
    bool operator==(const Status&) const = default;
};

// The Status of a locked state, for a copy that is (or is not) installable,
// in the bundle `bundle` when it runs from one.
Status status_of(const State& state, bool installable, const std::optional<std::filesystem::path>& bundle);

// The launch page's word for what it says of updates.
std::string_view page_word(PageWord word);

struct MenuLook {
    std::string_view text;
    bool enabled = true;
};
MenuLook menu_look(const Phase& phase);

// The launch page's URL with its whole query replaced by
// "stopped=newer&update=<word>"; path and fragment are kept.
std::string newer_page_url(std::string_view launch_url, std::string_view word);

struct AlertText {
    std::string title;
    std::string text;
};
AlertText alert_text(Answer answer, const std::optional<std::filesystem::path>& bundle);

// Shows the outcome dialog (information, single OK, parented to window `main`
// when it exists) and returns at once; the answer is ignored.
void alert(const host::App& app, Answer answer);

}  // namespace update
