#pragma once

// The application's icon on windows, at one size at once and at every size
// of its icon set later.

#include <cstdint>
#include <span>
#include <vector>

#include "host/config.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkAboutDialog GtkAboutDialog;

namespace host::gtk {

// The icon as raw RGBA, until the set is there; nothing once it is.
void set_window_icon(GtkWindow* window, const Icon& icon);

// Every window takes the icon at each size of `files` (PNG) from now on; a
// file that does not decode is left out.
void set_icon_files(const std::vector<std::span<const std::uint8_t>>& files);

// The About dialog's logo: the icon from that set, drawn sharp at the
// dialog's scale.
void set_about_logo(GtkAboutDialog* about);

}  // namespace host::gtk
