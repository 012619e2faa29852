#pragma once

#include "base/result.h"
#include "host/app.h"
#include "host/menu.h"

namespace menus {

// The whole menu bar, built once while the application is built: the app
// menu, Edit, View, Go, Sessions, Window and Help. Hands the app menu's
// `check-updates` item to the updater. The first error of the menu model ends
// the build and nothing is kept.
base::Result<host::MenuBar> build_menu(const host::App& app);

}  // namespace menus
