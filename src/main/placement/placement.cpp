/*
 * Keeps window `main` reachable and its frame on a screen. bring_forward raises the window.
 * fit_within computes a rectangle that lies inside an area. keep_on_screen reads the window's
 * monitor work area and its outer frame, passes them through fit_within, and sends only the resize
 * or move that the result calls for.
 */
#include "main/placement/placement.h"

#include <algorithm>
#include <cstdint>

namespace placement {

void bring_forward(const host::App& app) {
    auto window = app.window("main");
    if (!window) return;
    // Each step is worth trying even when the one before failed.
    (void)window->perform(host::Unminimize{});
    (void)window->perform(host::Show{});
    (void)window->perform(host::SetFocus{});
}

// Example: area {0,0,1920,1080} and window {1800,-50,400,300} keep size 400×300. x is clamped to
// [0,1520], giving 1520, and y to [0,780], giving 0.
host::Rect fit_within(host::Rect area, host::Rect window) {
    std::uint32_t width = std::min(area.width, window.width);
    std::uint32_t height = std::min(area.height, window.height);
    // In 64 bits: the far edge of a large area may not fit 32.
    auto clamp_axis = [](std::int32_t pos, std::int32_t start, std::uint32_t extent, std::uint32_t size) {
        std::int64_t low = start;
        // size never exceeds extent because it was taken with min, so high is never below low and
        // std::clamp gets a valid range.
        std::int64_t high = std::int64_t{start} + extent - size;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, low, high));
    };
    return host::Rect{clamp_axis(window.x, area.x, area.width, width),
                      clamp_axis(window.y, area.y, area.height, height), width, height};
}

base::Result<void> keep_on_screen(const host::Window& window) {
    std::optional<host::Monitor> monitor = TRY(window.current_monitor());
    if (!monitor) monitor = TRY(window.primary_monitor());
    if (!monitor) return {};

    const host::Size outer_size = TRY(window.outer_size());
    const host::Position outer_pos = TRY(window.outer_position());
    const host::Size inner = TRY(window.inner_size());

    host::Rect fitted = fit_within(monitor->work_area,
                                   host::Rect{outer_pos.x, outer_pos.y, outer_size.width, outer_size.height});

    // Example: an outer width of 1000 with an inner width of 980, fitted to 800, asks for an inner
    // width of 780. The 20-pixel frame stays as it was.
    if (fitted.width != outer_size.width || fitted.height != outer_size.height) {
        // The frame around the content keeps its size; only the content shrinks.
        host::Size new_inner{inner.width + fitted.width - outer_size.width,
                             inner.height + fitted.height - outer_size.height};
        TRY(window.perform(host::SetInnerSize{new_inner}));
    }
    // Runs after the resize, so the move places a frame that already has its fitted size.
    if (fitted.x != outer_pos.x || fitted.y != outer_pos.y) {
        TRY(window.perform(host::SetOuterPosition{{fitted.x, fitted.y}}));
    }
    return {};
}

}  // namespace placement
