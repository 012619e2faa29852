#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "host/window.h"

namespace host {

struct MessageDialog {
    enum class Kind { Warning, Info };
    std::string title;
    std::string text;
    Kind kind = Kind::Info;
    // Two custom labels (confirm, cancel); none gives the single standard OK.
    std::optional<std::pair<std::string, std::string>> buttons;
    std::optional<Window> parent;
    // The confirming button ends something the user would lose: the toolkit
    // draws it as a destructive action.
    bool destructive = false;
};

// Called once, later, with true when the confirming button (or OK) was pressed.
using DialogAnswer = std::function<void(bool confirmed)>;

}  // namespace host
