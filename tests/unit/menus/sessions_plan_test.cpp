/*
 * Tests sessions_plan, which turns a MenuState into Row variants (item, separator or submenu)
 * without touching the toolkit. It also tests menu_label, which fits a title for a menu. Each plan
 * case is rendered row by row with picture and compared as a whole list. The case name is printed
 * when a case fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/sessions_menu.h"

namespace {

using menus::ActionRow;
using menus::ItemRow;
using menus::MenuState;
using menus::Row;
using menus::SeparatorRow;
using menus::SubmenuRow;

// Compact pictures of rows, so each case reads as the menu would.
//   "*[x] Title session:3"  check item (marked), "[ ] ..." unmarked
//   "Title id"              plain item
//   "---"                   separator
//   ">Title {id=T, ...}"    submenu
std::string picture(const Row& row) {
    if (std::holds_alternative<SeparatorRow>(row)) return "---";
    // ItemRow::checked is optional: when it is absent the row is a plain item, and when it is
    // present the row is a check item whose value is its mark.
    if (auto* item = std::get_if<ItemRow>(&row)) {
        std::string out;
        if (item->checked) out += *item->checked ? "[x] " : "[ ] ";
        out += item->title + " " + item->id;
        if (item->accelerator) out += " " + *item->accelerator;
        if (!item->enabled) out += " disabled";
        return out;
    }
    // Any row that is neither a separator nor an item is taken to be a submenu; std::get would
    // throw bad_variant_access on any other alternative.
    const auto& sub = std::get<SubmenuRow>(row);
    std::string out = ">" + sub.title + " {";
    for (std::size_t i = 0; i < sub.entries.size(); ++i)
        out += (i ? ", " : "") + sub.entries[i].id + "=" + sub.entries[i].title;
    return out + "}";
}

std::vector<std::string> pictures(const MenuState& state) {
    std::vector<std::string> out;
    for (const auto& row : menus::sessions_plan(state)) out.push_back(picture(row));
    return out;
}

const std::string head = "View All Sessions sessions-view-all CmdOrCtrl+Shift+S";

// An action with id "-" is a separator; its label and children never appear in any expected
// picture.
ActionRow sep() { return {"-", "ignored", {{"x", "X", {}}}}; }
ActionRow act(std::string id, std::string label) { return {std::move(id), std::move(label), {}}; }

struct PlanCase {
    const char* name;
    MenuState state;
    std::vector<std::string> expected;
};

// Separator collapse is traced in one case: the leading separator is dropped, the two separators
// between A and B become one, and the trailing one is dropped, which leaves A, ---, B after the
// head separator.
TEST(SessionsPlan, RowsForEachShapeOfState) {
    // The extreme-id case shows INT64_MIN and INT64_MAX written out in full decimal. Duplicate ids
    // both take the mark, because marks compare ids, not positions.
    const PlanCase cases[] = {
        {"empty state keeps the head separator", {}, {head, "---"}},
        {"marks follow openId, negative ids in shortest form",
         {false, false, {{3, "Three"}, {-5, "Minus five"}}, -5, {}},
         {head, "---", "[ ] Three session:3", "[x] Minus five session:-5"}},
        {"openId none leaves every item an unchecked check item",
         {false, false, {{1, "One"}}, std::nullopt, {}},
         {head, "---", "[ ] One session:1"}},
        {"openId naming no session marks nothing",
         {false, false, {{1, "One"}, {2, "Two"}}, 9, {}},
         {head, "---", "[ ] One session:1", "[ ] Two session:2"}},
        {"two sessions with one id both carry the mark",
         {false, false, {{4, "A"}, {4, "B"}}, 4, {}},
         {head, "---", "[x] A session:4", "[x] B session:4"}},
        {"only separator actions add nothing, not even their separator",
         {false, false, {{1, "One"}}, std::nullopt, {sep(), sep()}},
         {head, "---", "[ ] One session:1"}},
        {"separators collapse and never lead or trail",
         {false, false, {}, std::nullopt, {sep(), act("a", "A"), sep(), sep(), act("b", "B"), sep()}},
         {head, "---", "A session-action:a", "---", "B session-action:b"}},
        {"no sessions: the head separator also separates the block",
         {false, false, {}, std::nullopt, {act("a", "A")}},
         {head, "---", "A session-action:a"}},
        {"sessions and actions: one separator between them",
         {false, false, {{1, "One"}}, 1, {act("a", "A")}},
         {head, "---", "[x] One session:1", "---", "A session-action:a"}},
        {"empty children make a plain item; children make a one-level submenu",
         {false,
          false,
          {},
          std::nullopt,
          {act("plain", "Plain"),
           {"m", "More", {{"c1", "First", {{"deep", "Deep", {}}}}, {"-", "Dash", {}}}}}},
         {head, "---", "Plain session-action:plain",
          ">More {session-action:c1=First, session-action:-=Dash}"}},
        {"action ids are used verbatim",
         {false, false, {}, std::nullopt, {act("a b:c/ü", "X")}},
         {head, "---", "X session-action:a b:c/ü"}},
        {"titles are made fit: & doubled, empty stays empty",
         {false, false, {{1, "A & B"}, {2, ""}}, std::nullopt, {act("e", "")}},
         {head, "---", "[ ] A && B session:1", "[ ]  session:2", "---", " session-action:e"}},
        {"extreme ids",
         {false, false, {{INT64_MIN, "min"}, {INT64_MAX, "max"}, {0, "zero"}}, INT64_MIN, {}},
         {head, "---", "[x] min session:-9223372036854775808", "[ ] max session:9223372036854775807",
          "[ ] zero session:0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pictures(c.state), c.expected) << c.name;
}

struct LabelCase {
    std::string text;
    std::string expected;
};

// menu_label counts Unicode scalar values, not bytes. A text of up to 60 stays whole; a longer one
// keeps 59 and gets an ellipsis. Ampersands are doubled after the cut, so the result can pass 60.
TEST(MenuLabel, CutsAtSixtyScalarValuesThenDoublesAmpersands) {
    const std::string a59(59, 'a');
    const std::string a60(60, 'a');
    // "é" written as e + combining acute: two scalar values.
    const std::string e_combining = "e\u0301";
    // A family emoji: four people joined by three zero-width joiners, seven scalar values.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    // Worked example: 58 "a" + "&bc" is 61 values, so 59 are kept (58 "a" and "&"), the ellipsis
    // is added, and only then does "&" become "&&".
    const LabelCase cases[] = {
        {"", ""},
        {a60, a60},
        {a60 + "b", a59 + "\u2026"},
        {std::string(200, 'x'), std::string(59, 'x') + "\u2026"},
        {std::string(60, 'e') + "\u00e9", std::string(59, 'e') + "\u2026"},
        // Counted in scalar values: 30 combining pairs are exactly 60.
        {[&] {
             std::string s;
             for (int i = 0; i < 30; ++i) s += e_combining;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 30; ++i) s += e_combining;
             return s;
         }()},
        // The cut may fall inside a sequence of scalar values.
        {std::string(55, 'a') + family, std::string(55, 'a') + "\U0001F468\u200D\U0001F469\u200D" + "\u2026"},
        {"A & B", "A && B"},
        {"&&", "&&&&"},
        {std::string(59, 'a') + "&", std::string(59, 'a') + "&&"},
        // The cut comes first, so the doubled "&" may pass 60.
        {std::string(60, '&'), std::string(120, '&')},
        {std::string(58, 'a') + "&bc", std::string(58, 'a') + "&&" + "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(menus::menu_label(c.text), c.expected) << c.text;
}

}  // namespace
