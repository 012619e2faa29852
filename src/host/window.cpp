/*
 * Each Window method forwards to the shared Core with this window's label. perform hands the
 * action over, and every query gives Core::query_window either a BackendWindow member or a
 * callable taking a BackendWindow, so the answer comes from the backend window that carries that
 * label. The two monitor queries ignore the window they are handed and ask the core's backend
 * instead.
 */
#include "host/window.h"

#include "host/core.h"

namespace host {

// The action is moved out of the by-value parameter. Whether it runs now or is posted to the main
// loop is decided inside Core::perform, not here.
base::Result<void> Window::perform(WindowAction action) const {
    return core_->perform(label_, std::move(action));
}

// query_window looks the window up by label and calls the given member on it. The member's return
// type is what the Result carries.
base::Result<std::string> Window::url() const { return core_->query_window(label_, &BackendWindow::url); }

base::Result<bool> Window::is_maximized() const {
    return core_->query_window(label_, &BackendWindow::is_maximized);
}

base::Result<bool> Window::is_minimized() const {
    return core_->query_window(label_, &BackendWindow::is_minimized);
}

base::Result<bool> Window::is_fullscreen() const {
    return core_->query_window(label_, &BackendWindow::is_fullscreen);
}

base::Result<bool> Window::is_visible() const {
    return core_->query_window(label_, &BackendWindow::is_visible);
}

base::Result<Position> Window::outer_position() const {
    return core_->query_window(label_, &BackendWindow::outer_position);
}

base::Result<Size> Window::outer_size() const {
    return core_->query_window(label_, &BackendWindow::outer_size);
}

base::Result<Size> Window::inner_size() const {
    return core_->query_window(label_, &BackendWindow::inner_size);
}

base::Result<double> Window::scale_factor() const {
    return core_->query_window(label_, &BackendWindow::scale_factor);
}

base::Result<std::optional<Monitor>> Window::current_monitor() const {
    return core_->query_window(label_, &BackendWindow::current_monitor);
}

// The display's monitors, asked through a window so that a gone one fails
// like every other query.
base::Result<std::optional<Monitor>> Window::primary_monitor() const {
    // The lambda captures the raw Core pointer, which stays valid for the call because core_ holds
    // a shared reference. The BackendWindow argument is unused.
    return core_->query_window(
        label_, [core = core_.get()](const BackendWindow&) { return core->backend().primary_monitor(); });
}

base::Result<std::vector<Monitor>> Window::available_monitors() const {
    return core_->query_window(
        label_, [core = core_.get()](const BackendWindow&) { return core->backend().monitors(); });
}

}  // namespace host
