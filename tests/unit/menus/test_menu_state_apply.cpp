/*
 * Drives menus::set_menu_state through the MenusApp fixture and checks its effect on the Go menu,
 * the Sessions menu, Memory and picks. A state enables Back and Forward from its two flags,
 * refills Sessions and is stored in Memory. menus::restore applies the stored state again. Further
 * cases cover an app with no menu bar, a bar without Go, a nav-back of the wrong kind, a failing
 * apply, and an app with no Memory.
 */
#include <gtest/gtest.h>

#include "menu_pictures.h"
#include "menus_app.h"

namespace {

using menus::MenuState;
using menus_test::picture;

const std::string head = "View All Sessions sessions-view-all CmdOrCtrl+Shift+S";

// Back is allowed and Forward is not; open picks which session is marked, and nullopt marks none.
MenuState two_sessions(std::optional<std::int64_t> open) {
    return MenuState{true, false, {{1, "One"}, {2, "Two"}}, open, {{"x", "Export", {}}}};
}

class ApplyingState : public menus_test::MenusApp {};

TEST_F(ApplyingState, EnablesBackAndForwardAndRefillsSessions) {
    build();
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(2)));
    EXPECT_EQ(picture(*top("go-menu")), (std::vector<std::string>{
                                            "Back nav-back CmdOrCtrl+[",
                                            "Forward nav-forward CmdOrCtrl+] disabled",
                                            "---",
                                            "View All Sessions go-view-all-sessions",
                                        }));
    EXPECT_EQ(picture(*top("sessions-menu")),
              (std::vector<std::string>{head, "---", "[ ] One session:1", "[x] Two session:2", "---",
                                        "Export session-action:x"}));
    // Memory keeps the whole state as sent, compared field by field through MenuState equality.
    EXPECT_EQ(memory->snapshot(), two_sessions(2));

    // The next state replaces everything the last one set.
    ASSERT_TRUE(menus::set_menu_state(*app, MenuState{false, true, {}, std::nullopt, {}}));
    EXPECT_EQ(picture(*top("go-menu"))[0], "Back nav-back CmdOrCtrl+[ disabled");
    EXPECT_EQ(picture(*top("go-menu"))[1], "Forward nav-forward CmdOrCtrl+]");
    EXPECT_EQ(picture(*top("sessions-menu")), (std::vector<std::string>{head, "---"}));
}

TEST_F(ApplyingState, BackAndForwardArePickableOnlyOnceAStateAllowsThem) {
    build();
    // Before any state, Back and Forward are disabled, so a pick of them is refused and no event
    // is delivered.
    EXPECT_FALSE(backend->pick_menu("nav-back"));
    EXPECT_FALSE(backend->pick_menu("nav-forward"));
    EXPECT_TRUE(events().empty());

    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(std::nullopt)));
    EXPECT_TRUE(backend->pick_menu("nav-back"));
    EXPECT_FALSE(backend->pick_menu("nav-forward"));
    EXPECT_TRUE(backend->pick_menu("session:2"));
    EXPECT_TRUE(backend->pick_menu("session-action:x"));
    // pump delivers the queued events. A session pick carries its numeric id as the payload, an
    // action pick carries its id as a JSON string, and nav-back carries null.
    backend->pump();
    EXPECT_EQ(events(),
              (std::vector<std::string>{"nav-back null", "open-session 2", "session-action \"x\""}));
}

TEST_F(ApplyingState, ThePickedSessionGetsItsMarkOnlyFromTheNextState) {
    build();
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    // The toolkit flips the picked item's mark before it reports the pick.
    auto sessions = top("sessions-menu");
    // Index 3 is Two, after the head row, the separator and One.
    std::get<host::CheckItem>(sessions->items()[3]).set_checked(true);
    app->core()->menu_pick("session:2");

    EXPECT_EQ(events(), std::vector<std::string>{"open-session 2"});
    // The pick handler has put the marks back from the stored state (open 1), so Two is unmarked
    // again until a state with open_id 2 arrives.
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[x] One session:1");
    EXPECT_EQ(picture(*top("sessions-menu"))[3], "[ ] Two session:2");

    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(2)));
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[ ] One session:1");
    EXPECT_EQ(picture(*top("sessions-menu"))[3], "[x] Two session:2");
}

TEST_F(ApplyingState, BeforeTheMenuBarExistsTheStateIsOnlyStored) {
    // With no menu builder there is no bar; the state is still stored and the call still succeeds.
    build({.menu = nullptr});
    ASSERT_FALSE(app->menu());
    EXPECT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    EXPECT_EQ(memory->snapshot(), two_sessions(1));
    menus::restore(*app);  // nothing to apply to, nothing fails
}

TEST_F(ApplyingState, WithoutAGoMenuTheSessionsMenuIsStillRefilled) {
    // This uses the sessions_menu overload that takes the App; the refill gives six rows: head,
    // separator, One, Two, separator, Export.
    build({.menu = [](const host::App& a) -> base::Result<host::MenuBar> {
        auto sessions = menus::sessions_menu(a);
        if (!sessions) return std::unexpected(sessions.error());
        return host::MenuBar::create({*sessions});
    }});
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    EXPECT_EQ(picture(*top("sessions-menu")).size(), 6u);
}

TEST_F(ApplyingState, ItemsOfAnotherKindAreLeftAlone) {
    // A `nav-back` that is a check item is not the Go menu's Back.
    build({.menu = [](const host::App&) -> base::Result<host::MenuBar> {
        auto odd = host::CheckItem::create("nav-back", "Odd", false, false);
        if (!odd) return std::unexpected(odd.error());
        auto go = host::Submenu::create("go-menu", "Go", true, {*odd});
        if (!go) return std::unexpected(go.error());
        return host::MenuBar::create({*go});
    }});
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    // Although the state allows Back, the check item named nav-back keeps its disabled look,
    // because only a plain item with that id is updated.
    EXPECT_EQ(picture(*top("go-menu")), std::vector<std::string>{"[ ] Odd nav-back disabled"});
}

TEST_F(ApplyingState, AFailingApplyStillStoresTheStateForRestore) {
    build();
    int applied = 0;
    auto failing = [&](const host::App&, const MenuState&) -> base::Result<void> {
        ++applied;
        return base::fail("the menu went away");
    };
    // store_and_apply stores the state before it calls the apply function, and it returns that
    // function's error unchanged. The menus keep their empty look.
    auto result = menus::detail::store_and_apply(*app, two_sessions(2), failing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "the menu went away");
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(memory->snapshot(), two_sessions(2));
    EXPECT_EQ(picture(*top("sessions-menu")), (std::vector<std::string>{head, "---"}));

    // A later restore applies the state that failed.
    menus::restore(*app);
    EXPECT_EQ(picture(*top("sessions-menu"))[3], "[x] Two session:2");
    EXPECT_EQ(picture(*top("go-menu"))[0], "Back nav-back CmdOrCtrl+[");
}

TEST_F(ApplyingState, WithoutMemoryStatesApplyButNothingIsRestored) {
    // Memory is not managed here, so restore has nothing to apply and the mark that was cleared by
    // hand stays cleared.
    build({.memory = false});
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[x] One session:1");
    std::get<host::CheckItem>(top("sessions-menu")->items()[2]).set_checked(false);
    menus::restore(*app);
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[ ] One session:1");
}

}  // namespace
