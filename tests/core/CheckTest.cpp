#include "core/Check.h"

#include <gtest/gtest.h>

// The tests are built as every build is, with NDEBUG: a check must still stop the program there.
TEST(CheckDeathTest, AFailedCheckNamesItsConditionMessageAndPlaceThenAborts)
{
#ifndef NDEBUG
    GTEST_SKIP() << "meant for the builds with NDEBUG, where assert is gone";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int nodes = 0;
    EXPECT_DEATH(VESK_CHECK(nodes > 0, "a flow to run has nodes"),
                 "Check failed at .*CheckTest.cpp:[0-9]+: nodes > 0 \\(a flow to run has nodes\\)");
    VESK_CHECK(nodes == 0, "a check that holds does nothing");
}
