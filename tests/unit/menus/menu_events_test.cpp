/*
 * Drives menu picks through the core of a built application and checks what comes out: an event
 * delivered to the page, a reload of the window named main, a click on the updater, or nothing.
 * Each case clears the backend's delivered list, picks and pumps, so events() sees only that
 * pick's output. Further tests cover a missing or failing main window, and the session marks that
 * are put back after a pick that reaches no listener.
 */
#include <gtest/gtest.h>

#include "menus_app.h"

namespace {

class MenuEvents : public menus_test::MenusApp {};

// events holds each delivered event as its name and its JSON payload joined by a space; an empty
// list means the pick must give no output.
struct PickCase {
    const char* id;
    std::vector<std::string> events;  // "event payload"
};

TEST_F(MenuEvents, EachIdSendsItsEventToThePage) {
    build();
    const PickCase cases[] = {
        {"settings", {"open-settings null"}},
        {"user-guide", {"open-guide null"}},
        {"send-feedback", {"open-feedback null"}},
        {"nav-back", {"nav-back null"}},
        {"nav-forward", {"nav-forward null"}},
        {"go-view-all-sessions", {"open-sessions null"}},
        {"sessions-view-all", {"open-sessions null"}},
        {"zoom-in", {"app-zoom \"in\""}},
        {"zoom-out", {"app-zoom \"out\""}},
        {"zoom-reset", {"app-zoom \"reset\""}},
        {"session:0042", {"open-session 42"}},
        {"session:-9223372036854775808", {"open-session -9223372036854775808"}},
        // No membership check: an id that names no session still goes out.
        {"session:77", {"open-session 77"}},
        {"session-action:", {"session-action \"\""}},
        {"session-action:a:b \"q\"", {"session-action \"a:b \\\"q\\\"\""}},
        // Ignored without a word.
        {"session:9223372036854775808", {}},
        {"session: 1", {}},
        {"Settings", {}},
        {"ZOOM-IN", {}},
        {"check-updates", {}},
        {"", {}},
    };
    // Clearing first keeps one case's output from leaking into the next, and pumping runs the
    // delivery that events() reads.
    for (const auto& c : cases) {
        backend->delivered.clear();
        host::CoreAccess::of(*app)->menu_pick(c.id);
        backend->pump();
        EXPECT_EQ(events(), c.events) << c.id;
    }
}

TEST_F(MenuEvents, ReloadReloadsWindowMainAndNothingElse) {
    build();
    host::CoreAccess::of(*app)->menu_pick("reload");
    backend->pump();
    EXPECT_EQ(backend->window("main").reloads, 1);
    // update_clicks stays zero, so a reload does not reach the updater.
    EXPECT_EQ(update_clicks, 0);

    // Without window `main` there is nothing to reload and nothing fails.
    backend->destroy_window("main");
    backend->pump();
    host::CoreAccess::of(*app)->menu_pick("reload");
    backend->pump();
}

TEST_F(MenuEvents, CheckUpdatesGoesToTheUpdaterOnly) {
    build();
    host::CoreAccess::of(*app)->menu_pick("check-updates");
    backend->pump();
    EXPECT_EQ(update_clicks, 1);
    EXPECT_TRUE(backend->delivered.empty());
    EXPECT_EQ(backend->window("main").reloads, 0);
}

TEST_F(MenuEvents, AFailingReloadIsIgnored) {
    build();
    // fail_with makes the window refuse the reload, so the count stays zero while the pick still
    // returns normally.
    backend->window("main").fail_with = "the web view is gone";
    host::CoreAccess::of(*app)->menu_pick("reload");
    backend->pump();
    EXPECT_EQ(backend->window("main").reloads, 0);
}

TEST_F(MenuEvents, OpenSessionRestoresTheStoredMarksEvenWhenNobodyListens) {
    build();
    ASSERT_TRUE(
        menus::set_menu_state(*app, menus::MenuState{false, false, {{5, "Five"}, {6, "Six"}}, 5, {}}));
    // A new page has none of the old page's listeners: the event reaches nobody.
    backend->load_page("main", "http://127.0.0.1:1/");
    backend->pump();
    auto sessions = [&] { return top("sessions-menu")->items(); };
    // Rows are head, separator, Five, Six, so index 3 is Six; flipping its mark mimics the
    // toolkit. The pick then puts the stored open session's mark back on Five at index 2.
    std::get<host::CheckItem>(sessions()[3]).set_checked(true);
    host::CoreAccess::of(*app)->menu_pick("session:6");
    backend->pump();
    EXPECT_TRUE(backend->delivered.empty());
    EXPECT_TRUE(std::get<host::CheckItem>(sessions()[2]).checked());
    EXPECT_FALSE(std::get<host::CheckItem>(sessions()[3]).checked());
}

}  // namespace
