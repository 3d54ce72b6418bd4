/*
 * Checks two pure helpers table by table. logFolderFor picks the log folder from an XDG_DATA_HOME
 * value and a HOME value. formatTimeStamp writes a time point as local wall-clock time with
 * milliseconds and one trailing space. The time-stamp cases pin TZ with ScopedTimeZone so the
 * local conversion gives the same result everywhere.
 */
#include "platform/log_files.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "log_test_support.h"

namespace {

using namespace quillo::dsp::platform;

struct FolderCase {
    const char* name;
    const char* xdgDataHome;
    const char* home;
    // An empty string means no folder can be derived and an empty path is expected.
    const char* expected;
};

class LogFolder : public ::testing::TestWithParam<FolderCase> {};

// Rule shown by the table: an absolute data home is used as is; one that is unset, empty or
// relative falls back to HOME/.local/share; with no usable HOME either, the result is empty.
TEST_P(LogFolder, FollowsTheDataHomeRules)
{
    const FolderCase& c = GetParam();
    EXPECT_EQ(logFolderFor(c.xdgDataHome, c.home).string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, LogFolder,
    ::testing::Values(FolderCase{"DataHomeSet", "/d/share", "/home/ana", "/d/share/QUILLO/Tamiro/logs"},
                      FolderCase{"DataHomeUnset", nullptr, "/home/ana", "/home/ana/.local/share/QUILLO/Tamiro/logs"},
                      FolderCase{"DataHomeEmpty", "", "/home/ana", "/home/ana/.local/share/QUILLO/Tamiro/logs"},
                      FolderCase{"DataHomeRelativeIsIgnored", "share", "/home/ana",
                                 "/home/ana/.local/share/QUILLO/Tamiro/logs"},
                      FolderCase{"NothingKnown", nullptr, nullptr, ""},
                      FolderCase{"EmptyHome", nullptr, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct StampCase {
    const char* name;
    const char* tz;
    int64_t utcMillis;  // since the epoch
    const char* expected;
};

class LogTimeStamp : public ::testing::TestWithParam<StampCase> {};

// "<-03>3" is a POSIX TZ string three hours west of UTC. The midnight case is 32703 s (9 h 5 min 3
// s) before the first case. The last-millisecond case is one millisecond before the following
// midnight, 86400 s after that one.
TEST_P(LogTimeStamp, IsLocalTimeWithMillisecondsAndOneSpace)
{
    const StampCase& c = GetParam();
    const quillo::test::ScopedTimeZone zone(c.tz);
    // kTimeStampChars plus the terminator; every expected stamp is the 13 characters "hh:mm:ss.mmm
    // ".
    char out[kTimeStampChars + 1];
    formatTimeStamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(c.utcMillis)), out);
    EXPECT_STREQ(out, c.expected);
}

// 2026-03-04 09:05:03 UTC = 1772615103 s.
INSTANTIATE_TEST_SUITE_P(
    Times, LogTimeStamp,
    ::testing::Values(StampCase{"Utc", "UTC", 1772615103007, "09:05:03.007 "},
                      StampCase{"ThreeHoursWest", "<-03>3", 1772615103007, "06:05:03.007 "},
                      StampCase{"LastMillisecondOfTheDay", "UTC", 1772668799999, "23:59:59.999 "},
                      StampCase{"Midnight", "UTC", 1772582400000, "00:00:00.000 "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
