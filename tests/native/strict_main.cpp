// The suite's main(): a run in which any test was skipped, or no test ran at all, fails, so that
// a set-up that could not start (which GoogleTest reports as skipped tests) never reads as green.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (run.skipped_test_count() > 0) {
    std::fprintf(stderr, "%d test(s) did not run: a skipped test fails the run\n",
                 run.skipped_test_count());
    return 1;
  }
  if (run.test_to_run_count() == 0) {
    std::fprintf(stderr, "no test ran\n");
    return 1;
  }
  return status;
}
