#pragma once

#include <gtest/gtest.h>

#include "engine/RunOutcome.h"

// For ASSERT_TRUE/EXPECT_TRUE on a run: a failed run's message carries the run's error.
inline ::testing::AssertionResult Succeeded(const RunOutcome& outcome)
{
    if (outcome)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the run failed: " << outcome.error;
}
