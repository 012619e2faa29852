#pragma once

// The probe's eyes on what GTK puts in front of the user: context menus and
// dialog windows, reported as they appear. Test code only: it reads GTK's
// widgets, which the framework itself never shows to its users.

#include <functional>
#include <string>

namespace probe {

// Reports, through `say`, "POPUP a|b|---|c" for every context menu when it
// is mapped (its items' labels, "---" for a separator) and
// "DIALOG {"type", "title", "text"}" for every dialog window. Call after the
// backend has initialised GTK.
void watch_ui(std::function<void(const std::string&)> say);

}  // namespace probe
