# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): prints the skip log that the test
# programs wrote (support/gtest_main.cpp), so that the default output says which tests were
# skipped and why. -DLOG=<path>.
if(EXISTS "${LOG}")
  file(READ "${LOG}" skipped)
  message("Skipped tests and why (in CI each of them fails):\n${skipped}")
endif()
