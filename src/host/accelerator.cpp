/*
 * Parses shortcut text such as "CmdOrCtrl+Shift+Z" into an Accelerator. The key is taken from the
 * end first, with a trailing "++" meaning the plus key. It becomes an upper-case character or a
 * canonical key name. What is left is split on '+' into modifiers, matched without regard to case.
 * Every error message quotes the whole input.
 */
#include "host/accelerator.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.h"

namespace host {
namespace {

bool apply_modifier(Accelerator& acc, std::string_view token) {
    const std::string m = base::ascii_lower(token);
    // Several spellings set the same flag, and a repeated modifier is accepted.
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
        acc.ctrl = true;
    } else if (m == "shift") {
        acc.shift = true;
    } else if (m == "alt" || m == "option") {
        acc.alt = true;
    } else if (m == "cmd" || m == "command" || m == "super" || m == "meta") {
        acc.super = true;
    } else {
        return false;
    }
    return true;
}

// Canonical spelling of a named key, or empty when the name is unknown.
std::string named_key(std::string_view token) {
    static constexpr std::array<std::string_view, 18> names = {
        "Enter",  "Tab",      "Space",  "Backspace", "Delete",      "Escape",
        "Up",     "Down",     "Left",   "Right",     "Home",        "End",
        "PageUp", "PageDown", "NumAdd", "NumSub",    "BrowserBack", "BrowserForward",
    };
    const std::string t = base::ascii_lower(token);
    for (auto name : names) {
        // Returns the canonical spelling whatever the input case: "pageup" gives "PageUp".
        if (base::ascii_lower(name) == t) return std::string(name);
    }
    if (t == "return") return "Enter";
    if (t == "esc") return "Escape";
    if (t == "insert") return "Insert";
    if (t == "plus") return "+";
    // "num7" gives "Num7".
    if (t.size() == 4 && t.starts_with("num") && t[3] >= '0' && t[3] <= '9') return "Num" + t.substr(3);
    // "f5" gives "F5" and "f24" gives "F24"; "f05" fails on its leading zero, "f25" is out of
    // range, and "fx" returns empty at its first non-digit.
    if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f') {
        int n = 0;
        for (char c : t.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return {};
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 24 && t[1] != '0') return "F" + std::to_string(n);
    }
    return {};
}

}  // namespace

base::Result<Accelerator> parse_accelerator(std::string_view text) {
    auto fail = [&](std::string_view why) {
        return base::fail("invalid accelerator \"" + std::string(text) + "\": " + std::string(why));
    };
    // A trailing "++" names the plus key itself.
    std::string_view rest = text;
    std::string key;
    // "Ctrl++" gives the key "+" with "Ctrl" left over, and "++" alone is the plus key with no
    // modifiers.
    if (rest.size() >= 2 && rest.ends_with("++")) {
        key = "+";
        rest.remove_suffix(2);
    } else {
        const auto plus = rest.rfind('+');
        // The key is the text after the last '+'; with no '+' it is the whole text.
        const auto last = plus == std::string_view::npos ? rest : rest.substr(plus + 1);
        if (last.empty()) return fail("no key");
        if (last.size() == 1) {
            const unsigned char c = static_cast<unsigned char>(last[0]);
            // Rejects space, controls and bytes above 0x7E; letters become upper case, so "ctrl+z"
            // gives "Z".
            if (c <= 0x20 || c >= 0x7f) return fail("unknown key");
            key = std::string(1, static_cast<char>(std::toupper(c)));
        } else {
            key = named_key(last);
            if (key.empty()) return fail("unknown key \"" + std::string(last) + "\"");
        }
        // "+A" has a '+' but nothing before it.
        if (plus == 0) return fail("empty modifier");
        rest = plus == std::string_view::npos ? std::string_view{} : rest.substr(0, plus);
    }
    Accelerator acc;
    acc.key = std::move(key);
    while (!rest.empty()) {
        const auto plus = rest.find('+');
        const auto token = rest.substr(0, plus);
        if (token.empty()) return fail("empty modifier");
        if (!apply_modifier(acc, token)) return fail("unknown modifier \"" + std::string(token) + "\"");
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
        // "Ctrl++Z" ends here: the key is "Z", and after "Ctrl" nothing is left before the final
        // '+'.
        if (rest.empty()) return fail("empty modifier");
    }
    return acc;
}

}  // namespace host
