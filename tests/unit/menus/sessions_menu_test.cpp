/*
 * Checks the two menus as built before any state arrives, and then checks how the Sessions menu is
 * rebuilt. Go starts with Back and Forward disabled, and Sessions starts with only its head row
 * and a separator. fill_sessions then rebuilds Sessions from each MenuState. build_rows turns a
 * sessions_plan into toolkit entries of the matching kind, all of them enabled. Each menu is
 * compared through picture, one string per entry, with " disabled" appended only to disabled
 * entries.
 */
#include "menus/sessions_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/menu.h"
#include "menu_pictures.h"
#include "menus/menu_layout.h"

namespace {

using menus::MenuState;
using menus_test::picture;

TEST(GoMenu, BackAndForwardStartDisabled) {
    auto go = menus::build_fixed_menu(menus::fixed_menu("go-menu"), {});
    ASSERT_TRUE(go) << go.error().text;
    EXPECT_EQ(go->id(), "go-menu");
    EXPECT_EQ(go->text(), "Go");
    EXPECT_TRUE(go->enabled());
    // Back and Forward carry accelerators but are disabled until a state allows them; View All
    // Sessions has no accelerator.
    EXPECT_EQ(picture(*go), (std::vector<std::string>{
                                "Back nav-back CmdOrCtrl+[ disabled",
                                "Forward nav-forward CmdOrCtrl+] disabled",
                                "---",
                                "View All Sessions go-view-all-sessions",
                            }));
}

TEST(SessionsMenu, StartsWithTheRowsOfTheEmptyState) {
    auto sessions = menus::sessions_menu();
    ASSERT_TRUE(sessions) << sessions.error().text;
    EXPECT_EQ(sessions->id(), "sessions-menu");
    EXPECT_EQ(sessions->text(), "Sessions");
    EXPECT_TRUE(sessions->enabled());
    EXPECT_EQ(picture(*sessions), (std::vector<std::string>{
                                      "View All Sessions sessions-view-all CmdOrCtrl+Shift+S",
                                      "---",
                                  }));
}

TEST(SessionsMenu, EveryFillReplacesEveryEntry) {
    auto sessions = menus::sessions_menu();
    ASSERT_TRUE(sessions);
    // A copy of the first entry is kept so that its node can be compared with the head row after
    // the refill.
    const auto first_head = sessions->items().front();

    // The first flag enables Back and the second enables Forward; open_id -5 marks the second
    // session. The "-" action becomes a separator, and "More" has children, so it becomes a
    // submenu.
    MenuState busy{
        true,
        false,
        {{3, "Three"}, {-5, "Minus & five"}},
        -5,
        {{"a", "Alpha", {}}, {"-", "", {}}, {"m", "More", {{"c", "Child", {}}, {"-", "Dash", {}}}}}};
    ASSERT_TRUE(menus::fill_sessions(*sessions, busy));
    // Sessions appear as check items with ids "session:<id>", and actions as items with ids
    // "session-action:<id>". "&" in a title is doubled. Inside the submenu, the child with id "-"
    // stays an item, titled Dash.
    EXPECT_EQ(picture(*sessions), (std::vector<std::string>{
                                      "View All Sessions sessions-view-all CmdOrCtrl+Shift+S",
                                      "---",
                                      "[ ] Three session:3",
                                      "[x] Minus && five session:-5",
                                      "---",
                                      "Alpha session-action:a",
                                      "---",
                                      ">More {Child session-action:c, Dash session-action:-}",
                                  }));
    // Nothing is reused, not even the head.
    EXPECT_FALSE(menus_test::node_of(sessions->items().front()).same_as(menus_test::node_of(first_head)));

    // With no actions, nothing follows the one session row, not even a separator.
    ASSERT_TRUE(menus::fill_sessions(*sessions, MenuState{false, false, {{7, "Seven"}}, 7, {}}));
    EXPECT_EQ(picture(*sessions), (std::vector<std::string>{
                                      "View All Sessions sessions-view-all CmdOrCtrl+Shift+S",
                                      "---",
                                      "[x] Seven session:7",
                                  }));

    // An empty MenuState leaves exactly the head row and its separator.
    ASSERT_TRUE(menus::fill_sessions(*sessions, MenuState{}));
    EXPECT_EQ(sessions->items().size(), 2u);
}

TEST(SessionsMenu, BuiltEntriesAreEnabledAndOfTheirRowsKind) {
    MenuState state{false, false, {{1, "One"}}, std::nullopt, {{"m", "More", {{"c", "Child", {}}}}}};
    // With open_id unset, the single session becomes an unchecked check item. The plan gives five
    // rows: head, separator, session, separator, submenu.
    auto entries = menus::build_rows(menus::sessions_plan(state));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 5u);
    EXPECT_TRUE(std::holds_alternative<host::MenuItem>((*entries)[0]));
    EXPECT_TRUE(std::holds_alternative<host::Separator>((*entries)[1]));
    ASSERT_TRUE(std::holds_alternative<host::CheckItem>((*entries)[2]));
    EXPECT_TRUE(std::get<host::CheckItem>((*entries)[2]).enabled());
    EXPECT_FALSE(std::get<host::CheckItem>((*entries)[2]).checked());
    EXPECT_TRUE(std::holds_alternative<host::Separator>((*entries)[3]));
    ASSERT_TRUE(std::holds_alternative<host::Submenu>((*entries)[4]));
    const auto& more = std::get<host::Submenu>((*entries)[4]);
    EXPECT_TRUE(more.enabled());
    ASSERT_EQ(more.items().size(), 1u);
    const auto child = std::get<host::MenuItem>(more.items()[0]);
    EXPECT_TRUE(child.enabled());
    // A submenu child never gets an accelerator.
    EXPECT_EQ(child.accelerator(), std::nullopt);
}

}  // namespace
