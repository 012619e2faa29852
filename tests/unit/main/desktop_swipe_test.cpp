/*
 * A table test for swipe_menu_id. Any positive delta, down to the smallest denormal and up to
 * infinity, maps to "nav-back", and any negative delta maps to "nav-forward". Both signed zeros
 * and NaN map to nullptr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "main/desktop/desktop_hooks.h"

namespace {

TEST(SwipeMenuId, PositiveIsBackNegativeIsForwardZeroAndNaNAreNothing) {
    struct Case {
        double dx;
        const char* id;
    } cases[] = {
        {1.0, "nav-back"},
        {std::numeric_limits<double>::denorm_min(), "nav-back"},
        {std::numeric_limits<double>::infinity(), "nav-back"},
        {-0.5, "nav-forward"},
        {-std::numeric_limits<double>::infinity(), "nav-forward"},
        {0.0, nullptr},
        {-0.0, nullptr},
        {std::nan(""), nullptr},
    };
    for (const auto& c : cases) {
        const char* got = desktop::swipe_menu_id(c.dx);
        // The nullptr cases are compared by pointer. The others are compared with STREQ, since
        // only the text matters.
        if (c.id == nullptr) {
            EXPECT_EQ(got, nullptr) << c.dx;
        } else {
            ASSERT_NE(got, nullptr) << c.dx;
            EXPECT_STREQ(got, c.id);
        }
    }
}

}  // namespace
