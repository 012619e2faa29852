/*
 * Checks how set_menu_state stores a MenuState and applies it to the live menus: Back and Forward
 * enablement in the Go menu, and session and action rows with their check marks in the Sessions
 * menu. MenusApp builds the app, optionally with no menu bar, a custom bar or no memory, and
 * exposes the memory's snapshot. detail::store_and_apply takes the apply step as a function, so
 * tests can count or fail applications. The state is stored whether or not applying works, restore
 * applies it later, and a state the menus already show is not applied again.
 */
#include <gtest/gtest.h>

#include "menu_pictures.h"
#include "menus_app.h"

namespace {

using menus::MenuState;
using menus_test::picture;

// The Sessions menu's fixed first row; refilled rows follow it after a separator.
const std::string head = "View All Sessions sessions-view-all CmdOrCtrl+Shift+S";

// Back allowed and Forward not, two sessions, and one action x labelled Export; open picks which
// session is checked, or none.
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
    // After the head come a separator, one check item per session with id session:<id>, another
    // separator, then one item per action with id session-action:<id>.
    EXPECT_EQ(picture(*top("sessions-menu")),
              (std::vector<std::string>{head, "---", "[ ] One session:1", "[x] Two session:2", "---",
                                        "Export session-action:x"}));
    EXPECT_EQ(memory->snapshot(), two_sessions(2));

    // The next state replaces everything the last one set.
    ASSERT_TRUE(menus::set_menu_state(*app, MenuState{false, true, {}, std::nullopt, {}}));
    EXPECT_EQ(picture(*top("go-menu"))[0], "Back nav-back CmdOrCtrl+[ disabled");
    EXPECT_EQ(picture(*top("go-menu"))[1], "Forward nav-forward CmdOrCtrl+]");
    EXPECT_EQ(picture(*top("sessions-menu")), (std::vector<std::string>{head, "---"}));
}

TEST_F(ApplyingState, BackAndForwardArePickableOnlyOnceAStateAllowsThem) {
    build();
    // pick_menu returns false for a disabled item, so before any state neither Back nor Forward
    // reaches the page.
    EXPECT_FALSE(backend->pick_menu("nav-back"));
    EXPECT_FALSE(backend->pick_menu("nav-forward"));
    EXPECT_TRUE(events().empty());

    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(std::nullopt)));
    EXPECT_TRUE(backend->pick_menu("nav-back"));
    EXPECT_FALSE(backend->pick_menu("nav-forward"));
    EXPECT_TRUE(backend->pick_menu("session:2"));
    EXPECT_TRUE(backend->pick_menu("session-action:x"));
    backend->pump();
    EXPECT_EQ(events(),
              (std::vector<std::string>{"nav-back null", "open-session 2", "session-action \"x\""}));
}

TEST_F(ApplyingState, ThePickedSessionGetsItsMarkOnlyFromTheNextState) {
    build();
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    // The toolkit flips the picked item's mark before it reports the pick.
    auto sessions = top("sessions-menu");
    // Row 3 is Two. The pick sends open-session 2, yet the marks return to the stored open
    // session, One, until a state naming Two arrives.
    std::get<host::CheckItem>(sessions->items()[3]).set_checked(true);
    host::CoreAccess::of(*app)->menu_pick("session:2");

    EXPECT_EQ(events(), std::vector<std::string>{"open-session 2"});
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[x] One session:1");
    EXPECT_EQ(picture(*top("sessions-menu"))[3], "[ ] Two session:2");

    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(2)));
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[ ] One session:1");
    EXPECT_EQ(picture(*top("sessions-menu"))[3], "[x] Two session:2");
}

TEST_F(ApplyingState, BeforeTheMenuBarExistsTheStateIsOnlyStored) {
    // With no menu bar the state is only kept in memory, and restore has nothing to apply it to.
    build({.menu = nullptr});
    ASSERT_FALSE(app->menu());
    EXPECT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    EXPECT_EQ(memory->snapshot(), two_sessions(1));
    menus::restore(*app);  // nothing to apply to, nothing fails
}

TEST_F(ApplyingState, WithoutAGoMenuTheSessionsMenuIsStillRefilled) {
    // A bar with only the Sessions menu: the Go part has nothing to act on, and the Sessions rows
    // still fill, six in all (head, separator, two sessions, separator, Export).
    build({.menu = [](const host::App&) -> base::Result<host::MenuBar> {
        auto sessions = TRY(menus::sessions_menu());
        return host::MenuBar::create({sessions});
    }});
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    EXPECT_EQ(picture(*top("sessions-menu")).size(), 6u);
}

TEST_F(ApplyingState, ItemsOfAnotherKindAreLeftAlone) {
    // A `nav-back` that is a check item is not the Go menu's Back.
    build({.menu = [](const host::App&) -> base::Result<host::MenuBar> {
        // The state allows Back, yet this check item keeps its text, mark and disabled flag.
        auto odd = TRY(host::CheckItem::create("nav-back", "Odd", false, false));
        return host::MenuBar::create({host::Submenu::create("go-menu", "Go", true, {odd})});
    }});
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    EXPECT_EQ(picture(*top("go-menu")), std::vector<std::string>{"[ ] Odd nav-back disabled"});
}

TEST_F(ApplyingState, AFailingApplyStillStoresTheStateForRestore) {
    build();
    int applied = 0;
    auto failing = [&](const host::App&, const MenuState&) -> base::Result<void> {
        ++applied;
        return base::fail("the menu went away");
    };
    // The failing step runs once and its error comes back unchanged, while memory already holds
    // the new state and the menus keep their built look.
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
    // Without memory, restore has nothing stored, so the mark cleared by hand stays cleared.
    build({.memory = false});
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(1)));
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[x] One session:1");
    std::get<host::CheckItem>(top("sessions-menu")->items()[2]).set_checked(false);
    menus::restore(*app);
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[ ] One session:1");
}

}  // namespace

namespace {

// Whether set_menu_state applies again a state it was given before, after the
// first application succeeded or failed.
struct RepeatCase {
    const char* name;
    bool first_fails;
    bool with_menu_bar;
    MenuState second;
    // How many times the step must run over both calls.
    int applications;
};

class RepeatedState : public menus_test::MenusApp, public ::testing::WithParamInterface<RepeatCase> {};

// The first call gives two_sessions(2), failing when first_fails; the second gives c.second with
// failing off. Only identical_after_success skips the second application and counts 1. A failed
// first run, a missing bar or a different open session each count 2.
TEST_P(RepeatedState, AppliesOnlyWhatTheMenusDoNotShowYet) {
    const auto& c = GetParam();
    if (c.with_menu_bar) {
        build();
    } else {
        build({.menu = nullptr});
    }
    int applications = 0;
    bool fail = c.first_fails;
    auto step = [&](const host::App& a, const MenuState& s) -> base::Result<void> {
        ++applications;
        if (fail) return base::fail("the menu went away");
        return menus::apply(a, s);
    };
    (void)menus::detail::store_and_apply(*app, two_sessions(2), step);
    fail = false;
    EXPECT_TRUE(menus::detail::store_and_apply(*app, c.second, step));
    EXPECT_EQ(applications, c.applications);
    EXPECT_EQ(memory->snapshot(), c.second);
    if (c.with_menu_bar) {
        EXPECT_EQ(picture(*top("sessions-menu"))[3],
                  c.second == two_sessions(2) ? "[x] Two session:2" : "[ ] Two session:2");
    }
}

// The last argument names each instance after its case, so a failure shows which case broke.
INSTANTIATE_TEST_SUITE_P(
    States, RepeatedState,
    ::testing::Values(RepeatCase{"identical_after_success", false, true, two_sessions(2), 1},
                      RepeatCase{"identical_after_failure", true, true, two_sessions(2), 2},
                      RepeatCase{"identical_without_menu_bar", false, false, two_sessions(2), 2},
                      RepeatCase{"other_open_session", false, true, two_sessions(1), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyingState, AStateSentAgainAfterARestoreIsNotAppliedAgain) {
    build();
    ASSERT_TRUE(menus::set_menu_state(*app, two_sessions(2)));
    // A failed application leaves the menus behind the kept state; a restore
    // brings them in line, after which the same state needs no work.
    int applications = 0;
    auto failing = [&](const host::App&, const MenuState&) -> base::Result<void> {
        ++applications;
        return base::fail("the menu went away");
    };
    (void)menus::detail::store_and_apply(*app, two_sessions(1), failing);
    menus::restore(*app);
    EXPECT_EQ(picture(*top("sessions-menu"))[2], "[x] One session:1");
    // The state now matches what the menus show, so the failing step is not called: the call
    // succeeds and the count stays at 1.
    EXPECT_TRUE(menus::detail::store_and_apply(*app, two_sessions(1), failing));
    EXPECT_EQ(applications, 1);
}

}  // namespace
