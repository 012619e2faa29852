#pragma once

// Where a window stands and how large it is, as asked for and as the window
// system answers. X applies moves and resizes later, through the window
// manager when there is one: until the answer comes, queries give what was
// asked, so that a caller that sets and then reads (restore, then keep on
// screen) works from the geometry it asked for rather than the one before it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "host/backend.h"

namespace host::gtk {

// How long a move or resize may go unanswered before the window system's
// word counts again (a window manager may refuse or change a request).
inline constexpr std::int64_t answer_wait_us = 2'000'000;

class WindowPlacement {
public:
    // `least_page` is the page's configured minimum, logical pixels.
    WindowPlacement(GtkWindow* window, WebKitWebView* view, Size least_page);
    ~WindowPlacement();
    WindowPlacement(const WindowPlacement&) = delete;
    WindowPlacement& operator=(const WindowPlacement&) = delete;

    // Physical pixels.
    void move(const Position& position);
    void resize(const Size& size);
    // Maximizes now, or once the window system has answered the moves and
    // resizes still on their way.
    void maximize();
    void toggle_maximize();
    // A maximize that waits for the placement counts, like geometry asked for.
    bool maximized() const;
    Position position() const;
    Size size() const;

    // The page's minimum as configured, or less where the work area of the
    // window's monitor is smaller: a window must fit on its screen.
    void fit_minimum();
    // Moved, resized or laid out: the Moved and Resized events to report,
    // none for the geometry from before a request on its way.
    std::vector<WindowEvent> on_configure();
    // Once the reports of a configure are out: a maximize that waited for
    // the placement goes ahead when the window is where it was asked to be.
    void maximize_if_placed();
    void on_state_changed(unsigned new_state);

private:
    // What the window system reports now, requests still on their way aside.
    Position actual_position() const;
    Size actual_size() const;
    bool asking(std::int64_t now) const { return now - asked_at_ < answer_wait_us; }
    bool still_asking() const;
    void maximize_now();
    // The least size GTK lets the window take, logical pixels.
    Size smallest_size() const;
    // What the window has beyond the page, logical pixels; none until the
    // page has been laid out.
    Size frame() const;

    GtkWindow* window_;
    WebKitWebView* view_;
    Size least_page_;
    std::optional<Position> last_position_;
    std::optional<Size> last_size_;
    // Geometry asked for that the window system has not confirmed yet.
    std::optional<Position> asked_position_;
    std::optional<Size> asked_size_;
    std::int64_t asked_at_ = 0;  // monotonic microseconds of the last request
    // A maximize asked for while a move or resize is on its way waits for
    // their answer: the window manager keeps the geometry from before the
    // maximize as the one to return to, so it must be the one asked for.
    bool maximize_waiting_ = false;
    unsigned maximize_timer_ = 0;  // maximizes anyway when no answer comes
};

}  // namespace host::gtk
