// Run by the build with the suite's main(), expecting the run to fail: one test passes, one skips.
#include <gtest/gtest.h>

TEST(StrictMain, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(StrictMain, Skips) { GTEST_SKIP() << "a skipped test must fail the run"; }
