#pragma once

#include "base/result.h"
#include "host/app.h"
#include "host/geometry.h"
#include "host/window.h"

namespace placement {

// Unminimizes, shows and focuses window `main`, ignoring each step's error;
// nothing when there is no such window.
void bring_forward(const host::App& app);

// Moves and, where needed, shrinks the window so that its frame lies within
// the work area of its monitor (else the primary one). Changes only what must
// change; the first window error ends it.
base::Result<void> keep_on_screen(const host::Window& window);

// `window` shrunk to the area on an axis where it does not fit, then moved
// only as far as needed to lie within it.
host::Rect fit_within(host::Rect area, host::Rect window);

}  // namespace placement
