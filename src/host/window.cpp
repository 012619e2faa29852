#include "host/window.h"

#include "host/core.h"

namespace host {

base::Result<std::string> Window::url() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.url(l); });
}

base::Result<void> Window::navigate(std::string url) const {
    return core_->act_on_window(label_, [url = std::move(url)](Backend& b, const std::string& l) {
        return b.navigate(l, url);
    });
}

base::Result<void> Window::reload() const {
    return core_->act_on_window(label_, [](Backend& b, const std::string& l) { return b.reload(l); });
}

base::Result<void> Window::set_title(std::string title) const {
    return core_->act_on_window(label_, [title = std::move(title)](Backend& b, const std::string& l) {
        return b.set_title(l, title);
    });
}

base::Result<void> Window::show() const {
    return core_->act_on_window(label_, [](Backend& b, const std::string& l) { return b.show(l); });
}

base::Result<void> Window::unminimize() const {
    return core_->act_on_window(label_, [](Backend& b, const std::string& l) { return b.unminimize(l); });
}

base::Result<void> Window::set_focus() const {
    return core_->act_on_window(label_, [](Backend& b, const std::string& l) { return b.set_focus(l); });
}

base::Result<void> Window::maximize() const {
    return core_->act_on_window(label_, [](Backend& b, const std::string& l) { return b.maximize(l); });
}

base::Result<bool> Window::is_maximized() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.is_maximized(l); });
}

base::Result<bool> Window::is_minimized() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.is_minimized(l); });
}

base::Result<bool> Window::is_visible() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.is_visible(l); });
}

base::Result<Position> Window::outer_position() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.outer_position(l); });
}

base::Result<Size> Window::outer_size() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.outer_size(l); });
}

base::Result<Size> Window::inner_size() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.inner_size(l); });
}

base::Result<void> Window::set_outer_position(Position p) const {
    return core_->act_on_window(label_,
                                [p](Backend& b, const std::string& l) { return b.set_outer_position(l, p); });
}

base::Result<void> Window::set_inner_size(Size s) const {
    return core_->act_on_window(label_, [s](Backend& b, const std::string& l) { return b.set_inner_size(l, s); });
}

base::Result<double> Window::scale_factor() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.scale_factor(l); });
}

base::Result<std::optional<Monitor>> Window::current_monitor() const {
    return core_->query_window(label_, [](Backend& b, const std::string& l) { return b.current_monitor(l); });
}

base::Result<std::optional<Monitor>> Window::primary_monitor() const {
    return core_->query_window(label_, [](Backend& b, const std::string&) { return b.primary_monitor(); });
}

base::Result<std::vector<Monitor>> Window::available_monitors() const {
    return core_->query_window(label_, [](Backend& b, const std::string&) { return b.monitors(); });
}

}  // namespace host
