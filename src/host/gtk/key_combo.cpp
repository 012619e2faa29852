/*
 * Turns a parsed accelerator into a GDK keyval and modifier mask: one-character keys through their
 * lower-case Unicode keyval, longer names through a small table of renamed keys, keypad digits or
 * GDK's own key names.
 */
#include "host/gtk/key_combo.h"

#include <gdk/gdk.h>

#include <array>
#include <string_view>
#include <utility>

namespace host::gtk {

namespace {

unsigned named_key(std::string_view name) {
    // The menu notation's names that differ from GDK's own.
    static constexpr std::array<std::pair<std::string_view, unsigned>, 10> renamed{{
        {"Enter", GDK_KEY_Return},
        {"Space", GDK_KEY_space},
        {"Backspace", GDK_KEY_BackSpace},
        {"PageUp", GDK_KEY_Page_Up},
        {"PageDown", GDK_KEY_Page_Down},
        {"Esc", GDK_KEY_Escape},
        {"NumAdd", GDK_KEY_KP_Add},
        {"NumSub", GDK_KEY_KP_Subtract},
        {"BrowserBack", GDK_KEY_Back},
        {"BrowserForward", GDK_KEY_Forward},
    }};
    for (const auto& [n, k] : renamed) {
        if (n == name) return k;
    }
    // Keypad digits: "Num7" gives GDK_KEY_KP_0 + 7. "NumAdd" and "NumSub" are longer and were
    // already met in the table.
    if (name.size() == 4 && name.starts_with("Num"))
        return GDK_KEY_KP_0 + static_cast<unsigned>(name[3] - '0');
    const std::string text(name);
    // Any other name must be GDK's own, such as "F5" or "Home"; an unknown one gives
    // GDK_KEY_VoidSymbol.
    return gdk_keyval_from_name(text.c_str());
}

}  // namespace

std::optional<KeyCombo> key_combo(const Accelerator& accelerator) {
    const std::string& key = accelerator.key;
    unsigned keyval = 0;
    if (key.size() == 1) {
        // Letters bind lower case; Shift is a modifier of its own.
        keyval = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(key[0])));
    } else if (!key.empty()) {
        keyval = named_key(key);
    }
    // An empty key leaves keyval at 0; both 0 and GDK_KEY_VoidSymbol mean there is no such key.
    if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) return std::nullopt;
    KeyCombo combo{keyval, 0};
    if (accelerator.ctrl) combo.modifiers |= GDK_CONTROL_MASK;
    if (accelerator.shift) combo.modifiers |= GDK_SHIFT_MASK;
    if (accelerator.alt) combo.modifiers |= GDK_MOD1_MASK;
    if (accelerator.super) combo.modifiers |= GDK_SUPER_MASK;
    return combo;
}

}  // namespace host::gtk
