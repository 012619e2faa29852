/*
 * Checks that an Updates object starts with no menu item, and that once an item is set, a later
 * set_menu_item call leaves the first one in place.
 */
#include <gtest/gtest.h>

#include "update/updates.h"

namespace update {
namespace {

TEST(UpdatesMenuItem, TheFirstItemHandedOverIsKept) {
    auto u = Updates::with_facts({});
    EXPECT_EQ(u->menu_item(), nullptr);
    auto first = host::MenuItem::create("check-updates", "Check for Updates…", true);
    auto second = host::MenuItem::create("check-updates", "Check for Updates…", true);
    ASSERT_TRUE(first && second);
    u->set_menu_item(*first);
    // Both items are built from identical arguments, so only same_as shows which one was kept.
    u->set_menu_item(*second);
    ASSERT_NE(u->menu_item(), nullptr);
    EXPECT_TRUE(u->menu_item()->same_as(*first));
    EXPECT_FALSE(u->menu_item()->same_as(*second));
}

}  // namespace
}  // namespace update
