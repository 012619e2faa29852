/*
 * Each action the core performs on this window is logged by name in the FakeWindow's call list and
 * applied to its fields, and each query reads those fields back, so tests both drive and inspect
 * the window through `fake`. While fake.fail_with holds an error, every action and query returns
 * that error and changes nothing. Navigation, reload, moves and resizes can post deferred work on
 * the backend, a page load or a geometry event, each gated by a backend flag. The posted tasks
 * find the window again by label and do nothing if it is gone.
 */
#pragma once

// The test backend's side of a fake window: what the core asks of it lands in
// the FakeWindow that tests read and set.

#include <cstdint>
#include <string>
#include <variant>

#include "host/testing/test_backend.h"

namespace host::testing {

class TestBackend::TestWindow final : public BackendWindow {
public:
    TestWindow(TestBackend& backend, FakeWindow fake) : fake(std::move(fake)), backend_(backend) {}

    base::Result<void> perform(const WindowAction& action) override {
        // The failure check comes first, so a failing window neither runs the backend's
        // before_action hook nor records the call.
        if (fake.fail_with) return base::fail(*fake.fail_with);
        if (backend_.before_action) backend_.before_action(action);
        // std::visit needs an apply overload for every WindowAction alternative; a missing one is
        // a compile error.
        std::visit([this](const auto& a) { apply(a); }, action);
        return {};
    }

    base::Result<std::string> url() const override { return answer(fake.url); }
    base::Result<bool> is_maximized() const override { return answer(fake.maximized); }
    base::Result<bool> is_minimized() const override { return answer(fake.minimized); }
    base::Result<bool> is_fullscreen() const override { return answer(fake.fullscreen); }
    base::Result<bool> is_visible() const override { return answer(fake.visible); }
    base::Result<Position> outer_position() const override { return answer(fake.position); }
    base::Result<Size> outer_size() const override { return answer(fake.outer()); }
    base::Result<Size> inner_size() const override { return answer(fake.inner); }
    base::Result<double> scale_factor() const override { return answer(fake.scale); }

    base::Result<std::optional<Monitor>> current_monitor() const override {
        const auto outer = fake.outer();
        // The monitor is the first in monitors_ whose half-open bounds hold the centre of the
        // outer rectangle, with sums done in 64 bits. Example: position (100, 50) and outer
        // 800x600 give centre (500, 350), which a monitor at x 0 with width 500 misses and one
        // starting at x 500 holds.
        const std::int64_t cx = std::int64_t{fake.position.x} + outer.width / 2;
        const std::int64_t cy = std::int64_t{fake.position.y} + outer.height / 2;
        for (const auto& m : backend_.monitors_) {
            const auto& b = m.bounds;
            if (cx >= b.x && cx < std::int64_t{b.x} + b.width && cy >= b.y &&
                cy < std::int64_t{b.y} + b.height) {
                return answer(std::optional<Monitor>(m));
            }
        }
        // When no monitor holds the centre the answer is an empty optional, which fail_with can
        // still replace with an error.
        return answer(std::optional<Monitor>());
    }

    void deliver_event(const std::string& event, const std::string& payload_json) override {
        backend_.delivered.push_back({label(), event, payload_json});
    }

    // After a creation, navigation or reload.
    void post_page_load(const std::string& url) {
        if (!backend_.auto_page_loads) return;
        // The task captures the backend and a copy of the label, not this. It runs only if that
        // label is still a window whose url is still this one, so a later navigation drops an
        // earlier pending load.
        backend_.post([backend = &backend_, label = label(), url] {
            if (backend->windows_.contains(label) && backend->window(label).url == url)
                backend->load_page(label, url);
        });
    }

    FakeWindow fake;

private:
    const std::string& label() const { return fake.config.label; }

    // A query's answer, unless the window fails.
    template <class T>
    base::Result<T> answer(T value) const {
        if (fake.fail_with) return base::fail(*fake.fail_with);
        return value;
    }

    void apply(const Navigate& a) {
        fake.calls.emplace_back("navigate");
        fake.url = a.url;
        fake.navigations.push_back(a.url);
        // fake.url is set before the load is posted, and the posted task compares against that
        // value.
        post_page_load(a.url);
    }
    void apply(const Reload&) {
        fake.calls.emplace_back("reload");
        ++fake.reloads;
        post_page_load(fake.url);
    }
    void apply(const SetTitle& a) {
        fake.calls.emplace_back("set_title");
        fake.title = a.title;
    }
    void apply(const SetProgress& a) {
        fake.calls.emplace_back("set_progress");
        fake.progress = a.fraction;
    }
    void apply(const StartDragging&) {
        fake.calls.emplace_back("start_dragging");
        ++fake.drags;
    }
    void apply(const ToggleMaximize&) {
        fake.calls.emplace_back("toggle_maximize");
        fake.maximized = !fake.maximized;
        ++fake.maximize_toggles;
    }
    void apply(const Show&) {
        fake.calls.emplace_back("show");
        fake.visible = true;
    }
    void apply(const Hide&) { fake.calls.emplace_back("hide"); }
    void apply(const Unminimize&) {
        fake.calls.emplace_back("unminimize");
        fake.minimized = false;
    }
    void apply(const SetFocus&) {
        fake.calls.emplace_back("set_focus");
        fake.focused = true;
    }
    void apply(const Maximize&) {
        fake.calls.emplace_back("maximize");
        fake.maximized = true;
    }
    void apply(const SetOuterPosition& a) {
        fake.calls.emplace_back("set_outer_position");
        fake.position = a.position;
        post_geometry_event(WindowEvent::Kind::Moved);
    }
    void apply(const SetInnerSize& a) {
        fake.calls.emplace_back("set_inner_size");
        fake.inner = a.size;
        post_geometry_event(WindowEvent::Kind::Resized);
    }

    // As a window system reports a move or resize, later, with the place and
    // size the window has now.
    void post_geometry_event(WindowEvent::Kind kind) {
        if (!backend_.emit_geometry_events) return;
        WindowEvent e;
        e.kind = kind;
        e.position = fake.position;
        // The size reported is the inner size, not the outer one.
        e.size = fake.inner;
        backend_.post([backend = &backend_, label = label(), e] {
            if (backend->windows_.contains(label)) backend->send_window_event(label, e);
        });
    }

    // The window holds the backend by reference, so the backend must outlive it.
    TestBackend& backend_;
};

}  // namespace host::testing
