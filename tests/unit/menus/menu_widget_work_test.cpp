// What the menus cost the toolkit: a menu state changes only the widgets of
// what changed in it, so a menu the user has open stays open.

#include <gtest/gtest.h>

#include "menus_app.h"

namespace {

using host::testing::FakeMenuWidget;
using menus::MenuState;

// The shown rows of a menu: "(o) Title" / "( ) Title" for a radio mark,
// "[x] Title" / "[ ] Title" for a box, the title otherwise, " disabled" when it is.
std::vector<std::string> shown(const FakeMenuWidget& menu) {
    std::vector<std::string> out;
    for (const auto* row : menu.children) {
        std::string line;
        if (row->look.kind == host::EntryLook::Kind::Check) {
            const bool radio = row->look.mark == host::CheckMark::Radio;
            line = radio ? (row->look.checked ? "(o) " : "( ) ") : (row->look.checked ? "[x] " : "[ ] ");
        }
        line += row->look.kind == host::EntryLook::Kind::Separator ? "---" : row->look.text;
        if (!row->look.enabled) line += " disabled";
        out.push_back(line);
    }
    return out;
}

MenuState sessions_state(std::vector<menus::SessionRef> sessions, std::optional<std::int64_t> open,
                         bool back = false) {
    return MenuState{back, false, std::move(sessions), open, {{"x", "Export", {}}}};
}

MenuState many_sessions(int count, int round) {
    MenuState state;
    for (int i = 0; i < count; ++i)
        state.sessions.push_back(
            {i + 1, "Session " + std::to_string(i) + " of round " + std::to_string(round)});
    state.open_id = round % count + 1;
    return state;
}

class WidgetWork : public menus_test::MenusApp {
protected:
    // Sends the state as the page does and runs the widget work it queued.
    void send(const MenuState& state) {
        ASSERT_TRUE(menus::set_menu_state(*app, state));
        backend->pump();
    }
    host::testing::MenuWidgetWork work_of(const MenuState& state) {
        backend->menu_widgets.work = {};
        send(state);
        return backend->menu_widgets.work;
    }
    const FakeMenuWidget& go() const { return *backend->menu_widgets.bar().at(0); }
    const FakeMenuWidget& sessions() const { return *backend->menu_widgets.bar().at(1); }
};

TEST_F(WidgetWork, AnIdenticalStateDoesNoWidgetWork) {
    build();
    const auto state = many_sessions(200, 1);
    send(state);
    EXPECT_EQ(work_of(state).total(), 0);
    // Nor does a restore of the stored state.
    backend->menu_widgets.work = {};
    menus::restore(*app);
    backend->pump();
    EXPECT_EQ(backend->menu_widgets.work.total(), 0);
}

TEST_F(WidgetWork, BackAndForwardChangeInPlaceAndNothingElseIsTouched) {
    build();
    const auto state = sessions_state({{1, "One"}, {2, "Two"}}, 1);
    send(state);
    const auto bar_before = backend->menu_widgets.bar();
    const auto rows_before = sessions().children;

    auto back = state;
    back.can_back = true;
    const auto work = work_of(back);
    EXPECT_EQ(work.enabled, 1);
    EXPECT_EQ(work.total(), 1);
    EXPECT_EQ(backend->menu_widgets.bar(), bar_before);
    EXPECT_EQ(sessions().children, rows_before);
    EXPECT_EQ(shown(go()),
              (std::vector<std::string>{"Back", "Forward disabled", "---", "View All Sessions"}));
}

TEST_F(WidgetWork, ANewSessionListChangesOnlyTheSessionsMenusRows) {
    build();
    send(sessions_state({{1, "One"}, {2, "Two"}}, 1));
    const auto bar_before = backend->menu_widgets.bar();
    const auto go_rows = go().children;

    // A third session: one row more before the action block, the rest kept.
    const auto work = work_of(sessions_state({{1, "One"}, {2, "Two"}, {3, "Three"}}, 3));
    EXPECT_EQ(backend->menu_widgets.bar(), bar_before);
    EXPECT_EQ(go().children, go_rows);
    // Rows are kept by position: the ones from the new row on change kind.
    EXPECT_LE(work.total(), 6);
    EXPECT_EQ(shown(sessions()), (std::vector<std::string>{"View All Sessions", "---", "( ) One", "( ) Two",
                                                           "(o) Three", "---", "Export"}));

    // Fewer rows: the surplus goes, what is left shows the new state.
    send(sessions_state({{9, "Nine"}}, std::nullopt));
    EXPECT_EQ(backend->menu_widgets.bar(), bar_before);
    EXPECT_EQ(shown(sessions()),
              (std::vector<std::string>{"View All Sessions", "---", "( ) Nine", "---", "Export"}));
}

TEST_F(WidgetWork, ARowKeptForANewEntryReportsTheNewEntrysPick) {
    build();
    send(sessions_state({{1, "One"}, {2, "Two"}}, 1));
    FakeMenuWidget* second_row = sessions().children.at(3);
    send(sessions_state({{7, "Seven"}, {8, "Eight"}}, 7));
    ASSERT_EQ(sessions().children.at(3), second_row);

    ASSERT_TRUE(backend->pick_widget(*second_row));
    backend->pump();
    EXPECT_EQ(events(), (std::vector<std::string>{"open-session 8"}));
    // The toolkit moved the mark on the click; the stored state puts it back.
    EXPECT_EQ(shown(sessions()), (std::vector<std::string>{"View All Sessions", "---", "(o) Seven",
                                                           "( ) Eight", "---", "Export"}));
}

TEST_F(WidgetWork, ManySessionsCostOneTextPerChangedRowAndNoNewWidgets) {
    build();
    send(many_sessions(2000, 1));
    const auto work = work_of(many_sessions(2000, 2));
    EXPECT_EQ(work.created, 0);
    EXPECT_EQ(work.destroyed, 0);
    EXPECT_EQ(work.texts, 2000);
    EXPECT_EQ(work.checks, 2);  // the mark moved from session 2 to session 3
}

}  // namespace
