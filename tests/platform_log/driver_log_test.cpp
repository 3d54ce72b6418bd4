/*
 * Exercises the process-wide driver log functions against the real log file under XDG_DATA_HOME.
 * driverLog and logAppNote write a prefixed line to standard error and a time-stamped line to the
 * run log. App notes are cut to fit a 512-byte driver buffer without splitting a UTF-8 character.
 * Lines produced on an audio thread allocate nothing, and statistics pushed to the standard-error
 * sink stay out of the log. Tests call drainLineQueueNow before reading either output, and since
 * the file builds up across tests, the checks look for the expected lines with Contains instead of
 * matching the whole file.
 */
#include "platform/driver_log.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "allocation_guard.h"
#include "log_test_support.h"
#include "platform/line_queue.h"

// These tests use the process's own log, which the test main points into a
// temporary XDG_DATA_HOME.
namespace {

namespace fs = std::filesystem;
using namespace quillo::dsp::platform;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

fs::path expectedLogPath()
{
    // The data home plus the fixed log subfolder and file name, which the tests expect
    // diagnosticLogPath to return.
    return fs::path(std::getenv("XDG_DATA_HOME")) / "QUILLO/Tamiro/logs/quillo_audio.log";
}

std::string alphabet(size_t length)
{
    std::string text;
    // The text cycles a to z, so a cut at any length is recognisable; a length of 28 ends in "ab".
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

TEST(DriverLog, WritesStandardErrorWithItsPrefixAndTheRunLog)
{
    ::testing::internal::CaptureStderr();
    driverLog("INVENTARIO %d dispositivos", 3);
    // A null note must write nothing, to stderr or to the log.
    logAppNote(nullptr);
    drainLineQueueNow();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "[QUILLO_WIN] INVENTARIO 3 dispositivos\n") << "a null note writes nothing";
    ASSERT_EQ(diagnosticLogPath(), expectedLogPath().string());
    EXPECT_THAT(quillo::test::logTexts(expectedLogPath()), Contains("INVENTARIO 3 dispositivos"));
}

struct NoteCase {
    const char* name;
    std::string note;
    std::string line;  // what the log and standard error get
};

class AppNote : public ::testing::TestWithParam<NoteCase> {};

// The buffer holds "APP " plus 507 bytes and a terminator. In the third case, 506 'b's plus the
// two-byte 'ã' would need 508 bytes, so the whole character is dropped and the line ends after the
// 506 'b's.
TEST_P(AppNote, IsOneDriverLineCutToTheDriverBuffer)
{
    const NoteCase& c = GetParam();
    ::testing::internal::CaptureStderr();
    logAppNote(c.note.c_str());
    drainLineQueueNow();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "[QUILLO_WIN] " + c.line + "\n");
    EXPECT_THAT(quillo::test::logTexts(expectedLogPath()), Contains(c.line));
}

// "APP " and 507 bytes fill the 512-byte driver buffer.
INSTANTIATE_TEST_SUITE_P(
    Notes, AppNote,
    ::testing::Values(NoteCase{"Short", "afinação ok", "APP afinação ok"},
                      NoteCase{"LongIsCut", alphabet(600), "APP " + alphabet(507)},
                      NoteCase{"CutNeverSplitsACharacter", std::string(506, 'b') + "ãção", "APP " + std::string(506, 'b')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverLog, AudioThreadLinesAllocateNothingAndStatisticsStayOutOfTheLog)
{
    ::testing::internal::CaptureStderr();
    int64_t allocations = -1;
    // Both scopes cover the whole loop, and the allocation count is read while they are still
    // active.
    std::thread audio([&] {
        const AudioThreadLogScope realtime;
        quillo::test::AudioThreadScope scope;
        for (int i = 0; i < 8; ++i) {
            driverLog("XRUN_REAL captura: %d frames", i);
            // The last pass, i = 7, gives peak = 0.25 × 7 = 1.75, which is checked below.
            audioLineQueue().pushf(LineSink::kStandardError, "[QUILLO_PATH] PRE_RENDER rms=%.6f peak=%.6f\n", 0.5,
                                   0.25 * i);
        }
        allocations = scope.allocations();
    });
    audio.join();
    drainLineQueueNow();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(allocations, 0);
    EXPECT_THAT(err, HasSubstr("[QUILLO_WIN] XRUN_REAL captura: 7 frames\n"));
    EXPECT_THAT(err, HasSubstr("[QUILLO_PATH] PRE_RENDER rms=0.500000 peak=1.750000\n"));

    std::vector<std::string> xruns;
    // The file also holds lines from earlier tests, so only XRUN_REAL lines are collected. Exactly
    // 8, in order, means none was lost or repeated.
    for (const std::string& text : quillo::test::logTexts(expectedLogPath())) {
        EXPECT_THAT(text, Not(HasSubstr("PRE_RENDER")));
        if (text.starts_with("XRUN_REAL")) xruns.push_back(text);
    }
    ASSERT_EQ(xruns.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(xruns[i], "XRUN_REAL captura: " + std::to_string(i) + " frames");
}

}  // namespace
