// The menu notation's keys as GDK key values: a name GDK does not know
// would leave a shortcut silently unbound.

#include "host/gtk/key_combo.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using host::gtk::KeyCombo;

// One notation string paired with the key value and modifier mask that key_combo must give once
// the string is parsed.
struct ComboCase {
    const char* text;
    KeyCombo expected;
};

TEST(KeyCombo, EveryKindOfKeyInTheNotationHasItsKeyValue) {
    // Letters map to lowercase key values even with Shift (Shift+Z gives GDK_KEY_z with the Shift
    // bit), Num names map to keypad keys, Alt maps to the MOD1 bit, and a combo with no modifier
    // carries a zero mask.
    const ComboCase cases[] = {
        {"CmdOrCtrl+R", {GDK_KEY_r, GDK_CONTROL_MASK}},
        {"CmdOrCtrl+Shift+Z", {GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK}},
        {"CmdOrCtrl+=", {GDK_KEY_equal, GDK_CONTROL_MASK}},
        {"CmdOrCtrl+Plus", {GDK_KEY_plus, GDK_CONTROL_MASK}},
        {"CmdOrCtrl+-", {GDK_KEY_minus, GDK_CONTROL_MASK}},
        {"CmdOrCtrl+[", {GDK_KEY_bracketleft, GDK_CONTROL_MASK}},
        {"Alt+Left", {GDK_KEY_Left, GDK_MOD1_MASK}},
        {"Alt+Right", {GDK_KEY_Right, GDK_MOD1_MASK}},
        {"F5", {GDK_KEY_F5, 0}},
        {"F11", {GDK_KEY_F11, 0}},
        {"CmdOrCtrl+NumAdd", {GDK_KEY_KP_Add, GDK_CONTROL_MASK}},
        {"CmdOrCtrl+NumSub", {GDK_KEY_KP_Subtract, GDK_CONTROL_MASK}},
        {"CmdOrCtrl+Num0", {GDK_KEY_KP_0, GDK_CONTROL_MASK}},
        {"Num7", {GDK_KEY_KP_7, 0}},
        {"BrowserBack", {GDK_KEY_Back, 0}},
        {"BrowserForward", {GDK_KEY_Forward, 0}},
        {"Super+PageDown", {GDK_KEY_Page_Down, GDK_SUPER_MASK}},
        {"Enter", {GDK_KEY_Return, 0}},
    };
    for (const auto& c : cases) {
        auto parsed = host::parse_accelerator(c.text);
        // ASSERT ends the whole test at the first text the parser rejects, and streaming c.text
        // names which entry failed.
        ASSERT_TRUE(parsed) << c.text;
        // Key value and mask are compared together, as one KeyCombo.
        EXPECT_EQ(host::gtk::key_combo(*parsed), c.expected) << c.text;
    }
}

}  // namespace
