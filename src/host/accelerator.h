#pragma once

// Keyboard shortcuts in the menu notation "CmdOrCtrl+Shift+Z": modifiers and
// one key joined by "+". Toolkit backends turn the parsed form into their own.

#include <string>
#include <string_view>

#include "base/result.h"

namespace host {

struct Accelerator {
    bool ctrl = false;  // CmdOrCtrl, Ctrl, Control
    bool shift = false;
    bool alt = false;    // Alt, Option
    bool super = false;  // Cmd, Command, Super, Meta
    // One printable ASCII character (letters upper-case: "Z", ",", "[", "=")
    // or a named key: "F1".."F24", "Enter", "Tab", "Space", "Backspace",
    // "Delete", "Escape", "Up", "Down", "Left", "Right", "Home", "End",
    // "PageUp", "PageDown", "Insert", the keypad's "Num0".."Num9", "NumAdd"
    // and "NumSub", and the browser keys "BrowserBack" and "BrowserForward"
    // (which the mouse's back and forward buttons stand for too).
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

// Modifier names are matched without regard to case. Errors name the text.
base::Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace host
