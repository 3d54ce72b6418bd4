#pragma once
// A test program that cannot run on this machine at all (a server or plug-in it needs
// is not installed) skips every test from its global set-up (a ::testing::Environment),
// its reason after kSkippedMark. ctest then reports the entry skipped, not passed
// (SKIP_REGULAR_EXPRESSION: quillo_add_test_suite and quillo_test_may_skip set it), and
// scripts/test lists each skipped entry with that reason.
#include <gtest/gtest.h>

namespace quillo::test {

inline constexpr const char* kSkippedMark = "quillo-skipped: ";

}  // namespace quillo::test

// In an Environment's SetUp: skips every test of the program, and returns.
#define QUILLO_SKIP_PROGRAM(reason) GTEST_SKIP() << ::quillo::test::kSkippedMark << (reason)
