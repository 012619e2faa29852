/*
 * Walks the static menu layout and checks that every fixed item's id occurs once and that
 * find_item returns that very item by address, while a dynamic session id is not found in the
 * layout.
 */
#include "menus/menu_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace {

// The menu-event handler finds an item by its id alone.
TEST(MenuLayout, EveryItemIdIsUniqueAndFound) {
    std::set<std::string_view> seen;
    for (const auto& menu : menus::menu_layout()) {
        for (const auto& row : menu.rows) {
            const auto* item = std::get_if<menus::FixedItem>(&row);
            if (!item) continue;
            EXPECT_TRUE(seen.insert(item->id).second) << item->id;
            EXPECT_EQ(menus::find_item(item->id), item) << item->id;
        }
    }
    EXPECT_EQ(menus::find_item("session:1"), nullptr);
}

}  // namespace
