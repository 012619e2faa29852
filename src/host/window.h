#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "host/geometry.h"

namespace host {

class Core;
class BackendWindow;

// Window operations that give nothing but success. A new one is a struct
// here, in WindowAction, and one overload in each backend's window.
struct Navigate {
    std::string url;
};
struct Reload {};
struct SetTitle {
    std::string title;
};
// A fraction from 0 to 1 shows the window's progress bar; nothing hides it.
struct SetProgress {
    std::optional<double> fraction;
};
// Moves the window with the pointer, as a press on a title bar does.
struct StartDragging {};
struct ToggleMaximize {};
struct Show {};
// Takes the window off the screen at once, for work that holds the main loop
// before the process ends. What the window reports of itself (place, size,
// state, visibility) stays as it was.
struct Hide {};
struct Unminimize {};
struct SetFocus {};
struct Maximize {};
struct SetOuterPosition {
    Position position;
};
struct SetInnerSize {
    Size size;
};

using WindowAction = std::variant<Navigate, Reload, SetTitle, SetProgress, StartDragging, ToggleMaximize,
                                  Show, Hide, Unminimize, SetFocus, Maximize, SetOuterPosition, SetInnerSize>;

// A cheap handle to a window by label. Every method may be called from any
// thread. perform() runs at once on the main thread and gives the backend's
// answer; elsewhere it is posted to the main loop in call order and gives
// success. The queries run on the main thread while the caller waits.
// A window that no longer exists gives an error.
class Window {
public:
    Window(std::shared_ptr<Core> core, std::string label)
        : core_(std::move(core)), label_(std::move(label)) {}

    const std::string& label() const { return label_; }

    base::Result<void> perform(WindowAction action) const;

    base::Result<std::string> url() const;
    base::Result<bool> is_maximized() const;
    base::Result<bool> is_minimized() const;
    base::Result<bool> is_fullscreen() const;
    base::Result<bool> is_visible() const;
    base::Result<Position> outer_position() const;
    base::Result<Size> outer_size() const;
    base::Result<Size> inner_size() const;
    base::Result<double> scale_factor() const;
    base::Result<std::optional<Monitor>> current_monitor() const;
    base::Result<std::optional<Monitor>> primary_monitor() const;
    base::Result<std::vector<Monitor>> available_monitors() const;

private:
    std::shared_ptr<Core> core_;
    std::string label_;
};

}  // namespace host
