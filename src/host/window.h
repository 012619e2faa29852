#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/geometry.h"

namespace host {

class Core;

// A cheap handle to a window by label. Every method may be called from any
// thread: methods giving nothing but success are posted to the main loop in
// call order when called elsewhere; the others run there while the caller waits.
// A window that no longer exists gives an error.
class Window {
public:
    Window(std::shared_ptr<Core> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

    const std::string& label() const { return label_; }

    base::Result<std::string> url() const;
    base::Result<void> navigate(std::string url) const;
    base::Result<void> reload() const;
    base::Result<void> set_title(std::string title) const;

    base::Result<void> show() const;
    base::Result<void> unminimize() const;
    base::Result<void> set_focus() const;
    base::Result<void> maximize() const;
    base::Result<bool> is_maximized() const;
    base::Result<bool> is_minimized() const;
    base::Result<bool> is_visible() const;

    base::Result<Position> outer_position() const;
    base::Result<Size> outer_size() const;
    base::Result<Size> inner_size() const;
    base::Result<void> set_outer_position(Position p) const;
    base::Result<void> set_inner_size(Size s) const;
    base::Result<double> scale_factor() const;

    base::Result<std::optional<Monitor>> current_monitor() const;
    base::Result<std::optional<Monitor>> primary_monitor() const;
    base::Result<std::vector<Monitor>> available_monitors() const;

private:
    std::shared_ptr<Core> core_;
    std::string label_;
};

}  // namespace host
