#pragma once

// The desktop hooks: the termination request (the app menu's Quit and its
// shortcut) through the quit guard, swipe navigation, and main-queue tasks.

#include <functional>

#include "host/app.h"

namespace desktop {

// Asks the app's quit guard on every termination request of that app. The
// first call for an app wins; a later one changes nothing.
void install(const host::App& app);

// Horizontal swipes send the Go menu's events: dx > 0 `nav-back`, dx < 0
// `nav-forward`, 0 or NaN nothing.
void install_swipe_navigation(const host::App& app);

// The menu id that a swipe with this horizontal delta stands for, or none.
const char* swipe_menu_id(double dx);

// Runs `task` once on the main thread after the current loop iteration, even
// when called from there; returns at once.
void on_main_queue(const host::App& app, std::function<void()> task);

}  // namespace desktop
