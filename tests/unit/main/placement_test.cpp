/*
 * Tests window placement: fit_within as a pure rectangle function, keep_on_screen against the fake
 * backend's main window with a frame around its content, and the call order of bring_forward. The
 * KeepOnScreen fixture turns off geometry events, sets a 10 x 40 frame and clears the window's
 * call log, so changes() sees only the moves and resizes that keep_on_screen asks for. Monitors
 * are given to the backend per test, with an optional primary index.
 */
#include "main/placement/placement.h"

#include <gtest/gtest.h>

namespace {

using host::Rect;

// Rects read as x, y, width, height. For the example: width 1600 exceeds 1440, so it becomes 1440
// and x goes from -50 to 0; y 0 lies above the area's top, so it moves to 25; height 800 fits 875
// and stays.
TEST(FitWithin, KeepsTheSizeThatFitsAndMovesOnlyAsFarAsNeeded) {
    const Rect area{0, 25, 1440, 875};
    struct Case {
        const char* name;
        Rect area;
        Rect window;
        Rect fitted;
    } cases[] = {
        {"example", area, {-50, 0, 1600, 800}, {0, 25, 1440, 800}},
        {"inside", area, {100, 100, 800, 600}, {100, 100, 800, 600}},
        {"exactly_the_area", area, {0, 25, 1440, 875}, {0, 25, 1440, 875}},
        {"too_wide", area, {200, 100, 2000, 600}, {0, 100, 1440, 600}},
        {"too_tall", area, {10, 10, 800, 2000}, {10, 25, 800, 875}},
        {"sticks_out_right_by_100", area, {740, 100, 800, 600}, {640, 100, 800, 600}},
        {"sticks_out_bottom", area, {0, 500, 800, 600}, {0, 300, 800, 600}},
        {"above_the_top", area, {100, 0, 800, 600}, {100, 25, 800, 600}},
        {"left_of_the_area", {1920, 0, 1280, 1024}, {1000, 50, 800, 600}, {1920, 50, 800, 600}},
        {"negative_area", {-1280, -200, 1280, 1024}, {100, 100, 800, 600}, {-800, 100, 800, 600}},
        // The far edge of this area does not fit a signed 32-bit sum with the window's width.
        {"huge_coordinates",
         {2'000'000'000, 0, 100'000'000, 1000},
         {2'147'000'000, 0, 500, 500},
         {2'099'999'500, 0, 500, 500}},
    };
    for (const auto& c : cases) EXPECT_EQ(placement::fit_within(c.area, c.window), c.fitted) << c.name;
}

}  // namespace

#include <memory>

#include "app_fixture.h"

namespace {

using host::Monitor;
using host::Position;
using host::Size;

// One window with a 10 x 40 frame (left+right, title+bottom) around its content.
class KeepOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        t = make_test_app();
        ASSERT_TRUE(t->app);
        t->backend->emit_geometry_events = false;
        auto& w = t->main();
        w.frame = Size{10, 40};
        // Cleared after setup, so changes() counts only the calls made by run().
        w.calls.clear();
    }
    void place(Position outer, Size inner) {
        t->main().position = outer;
        t->main().inner = inner;
    }
    // Keeps only moves and resizes from the call log, so other calls the window gets do not count
    // as changes.
    std::vector<std::string> changes() {
        std::vector<std::string> out;
        for (const auto& c : t->main().calls)
            if (c == "set_outer_position" || c == "set_inner_size") out.push_back(c);
        return out;
    }
    base::Result<void> run() { return placement::keep_on_screen(*t->app->window("main")); }

    std::unique_ptr<HostedApp> t;
};

// Fields are name, full bounds, work area and scale; the laptop's work area starts at y 25 and is
// 875 tall.
const Monitor laptop{"laptop", {0, 0, 1440, 900}, {0, 25, 1440, 875}, 1.0};
const Monitor right_screen{"right", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}, 1.0};

TEST_F(KeepOnScreen, AWindowInsideTheWorkAreaIsLeftUntouched) {
    t->backend->set_monitors({laptop});
    place({100, 100}, {790, 560});
    ASSERT_TRUE(run().has_value());
    EXPECT_TRUE(changes().empty());
}

TEST_F(KeepOnScreen, FitsTheFrameIntoTheWorkAreaOfTheWindowsMonitor) {
    struct Case {
        const char* name;
        Position outer;
        Size inner;
        Position want_outer;
        Size want_inner;
    } cases[] = {
        // 1610 wide outside: the outer width becomes the area's, the content shrinks by as much.
        {"too_wide", {-50, 100}, {1600, 600}, {0, 100}, {1430, 600}},
        {"sticks_out_right_by_100", {740, 100}, {790, 600}, {640, 100}, {790, 600}},
        {"above_the_top", {100, 0}, {790, 600}, {100, 25}, {790, 600}},
        {"too_tall", {100, 100}, {790, 1000}, {100, 25}, {790, 835}},
    };
    t->backend->set_monitors({laptop, right_screen});
    for (const auto& c : cases) {
        place(c.outer, c.inner);
        t->main().calls.clear();
        ASSERT_TRUE(run().has_value()) << c.name;
        t->backend->pump();
        EXPECT_EQ(t->main().position, c.want_outer) << c.name;
        EXPECT_EQ(t->main().inner, c.want_inner) << c.name;
        // Each call is checked to happen only when its value differs, so a pure move issues no
        // resize and the reverse.
        bool moved = !(c.outer == c.want_outer);
        bool resized = !(c.inner == c.want_inner);
        EXPECT_EQ(changes().size(), std::size_t(moved) + std::size_t(resized))
            << c.name << ": only what must change";
    }
}

TEST_F(KeepOnScreen, UsesThePrimaryMonitorWhenTheWindowIsOnNone) {
    // Index 1 makes right_screen the primary, with work area x 1440 to 3360 and y 0 to 1040.
    t->backend->set_monitors({laptop, right_screen}, 1);
    place({5000, 5000}, {790, 560});  // its centre is on no monitor
    ASSERT_TRUE(run().has_value());
    t->backend->pump();
    // The outer size is 800 x 600, pushed against the work area's right and bottom edges: x = 3360
    // - 800 = 2560, y = 1040 - 600 = 440.
    EXPECT_EQ(t->main().position, (Position{1920 + 1440 - 800, 1040 - 600}));
}

TEST_F(KeepOnScreen, DoesNothingWithoutAnyMonitor) {
    t->backend->set_monitors({}, std::nullopt);
    place({5000, 5000}, {790, 560});
    ASSERT_TRUE(run().has_value());
    EXPECT_TRUE(changes().empty());
}

TEST_F(KeepOnScreen, TheFirstWindowErrorEndsItAndIsReturned) {
    t->backend->set_monitors({laptop});
    place({-50, 0}, {1600, 600});
    // The first failing window call ends keep_on_screen; its error text keeps the word given here,
    // and no move or resize is recorded.
    t->main().fail_with = "gone";
    auto r = run();
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().text.find("gone"), std::string::npos);
    // Reset so the fixture's window is back to normal for the changes() check.
    t->main().fail_with.reset();
    EXPECT_TRUE(changes().empty());
}

TEST(BringForward, UnminimizesShowsAndFocusesMainInThatOrder) {
    auto t = make_test_app();
    ASSERT_TRUE(t->app);
    auto& w = t->main();
    w.minimized = true;
    w.visible = false;
    w.calls.clear();
    placement::bring_forward(*t->app);
    t->backend->pump();
    EXPECT_EQ(w.calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    EXPECT_FALSE(w.minimized);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.focused);
}

TEST(BringForward, IgnoresAMissingWindow) {
    auto t = make_test_app();
    ASSERT_TRUE(t->app);
    t->backend->destroy_window("main");
    t->backend->pump();
    // With the window destroyed, bring_forward does nothing and has no result to check; the test
    // passes as long as nothing throws or crashes.
    placement::bring_forward(*t->app);  // nothing to do, nothing to fail
    t->backend->pump();
}

}  // namespace
