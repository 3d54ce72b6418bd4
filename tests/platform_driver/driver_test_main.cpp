// The process's audio log is created at its first use from HOME and
// XDG_DATA_HOME, so both point into a temporary folder before any test runs:
// the driver's lines are read back from there, and the real log is never touched.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "log_test_support.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const quillo::test::TemporaryFolder home;
    const std::filesystem::path dataHome = home.path() / "data";
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    return RUN_ALL_TESTS();
}
