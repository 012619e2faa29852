#pragma once

#include <optional>

#include "host/accelerator.h"

namespace host::gtk {

// A key and its modifiers as GDK knows them (a keyval and GdkModifierType bits).
struct KeyCombo {
    unsigned key = 0;
    unsigned modifiers = 0;
    bool operator==(const KeyCombo&) const = default;
};

// Nothing when GDK has no such key.
std::optional<KeyCombo> key_combo(const Accelerator& accelerator);

}  // namespace host::gtk
