/*
 * Tests the TRY macro with base::Result: it yields the value or returns the first error at once,
 * it works as a statement on Result<void>, it moves move-only values out, and it evaluates its
 * expression only once.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

base::Result<int> number(bool ok) {
    if (!ok) return base::fail("no number");
    return 41;
}

base::Result<void> nothing(bool ok) {
    if (!ok) return base::fail("no nothing");
    return {};
}

// Counts calls to owned(), so a TRY that evaluated its argument twice would show up as 2.
int calls = 0;

base::Result<std::unique_ptr<std::string>> owned() {
    ++calls;
    return std::make_unique<std::string>("moved");
}

base::Result<int> add_one(bool number_ok, bool nothing_ok) {
    int n = TRY(number(number_ok));
    // Used as a statement on Result<void>: nothing to bind, it only returns early on an error.
    TRY(nothing(nothing_ok));
    return n + 1;
}

base::Result<std::string> take_owned() {
    std::unique_ptr<std::string> p = TRY(owned());
    return *p;
}

}  // namespace

TEST(Try, GivesTheValueOrReturnsTheFirstError) {
    EXPECT_EQ(add_one(true, true).value(), 42);
    EXPECT_EQ(add_one(false, true).error().text, "no number");
    EXPECT_EQ(add_one(true, false).error().text, "no nothing");
}

TEST(Try, MovesMoveOnlyValuesAndEvaluatesOnce) {
    calls = 0;
    EXPECT_EQ(take_owned().value(), "moved");
    EXPECT_EQ(calls, 1);
}
