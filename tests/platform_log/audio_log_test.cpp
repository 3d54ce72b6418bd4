/*
 * Drives AudioLog through simulated program starts over a temporary folder and checks the files it
 * leaves behind. The main log gets time-stamped lines. On the next run that logs, the previous
 * run's files are archived and rotated. The archive keeps 300 session files, and a 3 MiB limit
 * moves writing to a continuation file. The tests also cover how many lines a stalled writer
 * holds, which queue sinks reach the log, and a log whose file cannot be created. Each
 * SimulatedStart owns a LineQueue and an AudioLog bound to it. The tests read files only after a
 * flush or after the start's scope has ended.
 */
#include "platform/audio_log.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_test_support.h"
#include "platform/line_queue.h"
#include "platform/log_files.h"

namespace {

namespace fs = std::filesystem;
using namespace quillo::dsp::platform;
using quillo::test::logTexts;
using quillo::test::readFile;
using quillo::test::TemporaryFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// 2026-03-04 05:06:07 UTC.
constexpr std::time_t kFirstRunWritten = 1772600767;
// This is the archive base name the tests expect for a previous log whose last write time is
// kFirstRunWritten, read with TZ set to UTC.
constexpr const char* kFirstRunArchive = "sessao_2026-03-04_05-06-07";

// One simulated program start over a log folder: its own queue and log.
struct SimulatedStart {
    // With kNone no writer thread runs, so lines reach the file only when flush is called, as the
    // stalled-writer tests rely on.
    explicit SimulatedStart(const fs::path& folder, AudioLog::Writer writer = AudioLog::Writer::kThread)
        : queue(std::make_unique<LineQueue>()), log(std::make_unique<AudioLog>(folder, *queue, writer))
    {
    }
    // queue is declared before log, so log, which holds a reference to *queue, is destroyed first.
    std::unique_ptr<LineQueue> queue;
    std::unique_ptr<AudioLog> log;
};

TEST(AudioLogRun, FirstRunWritesStampedLinesAndNothingElse)
{
    const TemporaryFolder dir;
    const fs::path folder = dir.path() / "logs";
    {
        SimulatedStart run(folder);
        run.log->writeLine("INVENTARIO 2 dispositivos");
        run.log->writeLine("APP afinação");
    }
    const std::string bytes = readFile(folder / kLogFileName);
    const std::string first = "INVENTARIO 2 dispositivos";
    const std::string second = "APP afinação";
    // Each line costs a 13-byte "hh:mm:ss.mmm " stamp plus one '\n': 2 × 14 + 25 + 14 = 67 bytes.
    // The 14 counts the UTF-8 bytes of "APP afinação", where ç and ã take two each. CRLF ends or
    // re-encoding would change the total.
    EXPECT_EQ(bytes.size(), 2 * (13 + 1) + first.size() + second.size()) << "one-byte line ends, text as given";
    EXPECT_THAT(logTexts(folder / kLogFileName), ElementsAre("INVENTARIO 2 dispositivos", "APP afinação"));
    // A first run has nothing to archive and nothing to rotate.
    EXPECT_FALSE(fs::exists(folder / kArchiveFolderName));
    EXPECT_FALSE(fs::exists(folder / kPreviousLogFileName));
}

TEST(AudioLogRun, SecondRunArchivesAndRotatesThePreviousFiles)
{
    // Pinning TZ to UTC makes the archive name, which comes from the log's last write time, the
    // same on every machine.
    const quillo::test::ScopedTimeZone zone("UTC");
    const TemporaryFolder dir;
    const fs::path folder = dir.path();
    {
        SimulatedStart first(folder);
        first.log->writeLine("primeira execucao");
    }
    // As if the first run had passed the size limit.
    quillo::test::writeFile(folder / kContinuationFileName, "continuacao da primeira\n");
    // The archive name is derived from this time, so backdating the file fixes the name checked
    // below.
    quillo::test::setLastWriteTime(folder / kLogFileName, kFirstRunWritten);
    const std::string firstLog = readFile(folder / kLogFileName);

    {
        SimulatedStart idle(folder);  // a process that never logs leaves the files alone
    }
    // A start that writes nothing must leave the previous log byte for byte as it was.
    EXPECT_EQ(readFile(folder / kLogFileName), firstLog);
    EXPECT_FALSE(fs::exists(folder / kArchiveFolderName));

    // Archiving and rotation happen only once this run actually writes a line.
    SimulatedStart second(folder);
    second.log->writeLine("segunda execucao");
    second.log->flush();

    const fs::path archive = folder / kArchiveFolderName;
    // The previous log is copied to the archive under its stamped name and also kept as the
    // previous-log file. Its continuation moves to the archive with a "_continuacao" suffix and
    // leaves the folder.
    EXPECT_EQ(readFile(archive / (std::string(kFirstRunArchive) + ".log")), firstLog);
    EXPECT_EQ(readFile(archive / (std::string(kFirstRunArchive) + "_continuacao.log")), "continuacao da primeira\n");
    EXPECT_EQ(readFile(folder / kPreviousLogFileName), firstLog);
    EXPECT_FALSE(fs::exists(folder / kContinuationFileName));
    // The main log restarts with only this run's line.
    EXPECT_THAT(logTexts(folder / kLogFileName), ElementsAre("segunda execucao"));
}

struct RetentionCase {
    const char* name;
    bool withContinuation;
    // This is the index of the first pre-made session file expected to survive; every file below
    // it should be deleted.
    size_t oldestDeleted;
};

class ArchiveRetention : public ::testing::TestWithParam<RetentionCase> {};

// The archive starts with 300 session files, and this run adds its log plus, when present, its
// continuation. So the oldest one or two files must go to keep the count of "sessao_" files at
// 300.
TEST_P(ArchiveRetention, KeepsTheNewest300Sessions)
{
    const RetentionCase& c = GetParam();
    const quillo::test::ScopedTimeZone zone("UTC");
    const TemporaryFolder dir;
    const fs::path folder = dir.path();
    const fs::path archive = folder / kArchiveFolderName;
    fs::create_directories(archive);
    std::vector<std::string> older;
    for (int i = 0; i < 300; ++i) {
        char name[64];
        // Day is 1 + i / 24 and hour is i % 24, so file 0 is the oldest and file 299 falls on day
        // 13, hour 11. Names sort in the same order as their index.
        std::snprintf(name, sizeof name, "sessao_2001-01-%02d_%02d-00-00.log", 1 + i / 24, i % 24);
        older.push_back(name);
        quillo::test::writeFile(archive / name, "antiga\n");
    }
    // A file that is not a session must survive retention.
    quillo::test::writeFile(archive / "notas.txt", "do usuario\n");
    quillo::test::writeFile(folder / kLogFileName, "anterior\n");
    if (c.withContinuation) quillo::test::writeFile(folder / kContinuationFileName, "continuacao\n");
    quillo::test::setLastWriteTime(folder / kLogFileName, kFirstRunWritten);

    SimulatedStart run(folder);
    // openSession alone is enough to trigger archiving here, even though no line is written.
    run.log->openSession();

    size_t sessions = 0;
    for (const auto& entry : fs::directory_iterator(archive))
        if (entry.path().filename().string().starts_with("sessao_")) ++sessions;
    EXPECT_EQ(sessions, 300u);
    for (size_t i = 0; i < older.size(); ++i)
        EXPECT_EQ(fs::exists(archive / older[i]), i >= c.oldestDeleted) << older[i];
    EXPECT_EQ(readFile(archive / (std::string(kFirstRunArchive) + ".log")), "anterior\n");
    EXPECT_EQ(fs::exists(archive / (std::string(kFirstRunArchive) + "_continuacao.log")), c.withContinuation);
    EXPECT_TRUE(fs::exists(archive / "notas.txt"));
}

INSTANTIATE_TEST_SUITE_P(Runs, ArchiveRetention,
                         ::testing::Values(RetentionCase{"LogOnly", false, 1},
                                           RetentionCase{"LogAndContinuation", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioLogSize, MovesToAFreshContinuationFileEachTimeThreeMebibytesArePassed)
{
    const TemporaryFolder dir;
    const fs::path folder = dir.path();
    SimulatedStart run(folder);
    // 13 bytes of time stamp + 1010 + line end = 1024 bytes: 3072 lines are 3 MiB.
    const auto text = [](char tag, int i) {
        char head[16];
        std::snprintf(head, sizeof head, "%c%05d ", tag, i);
        // The "%c%05d " head is 7 characters, so 1003 dots make the text exactly 1010 bytes.
        return std::string(head) + std::string(1010 - 7, '.');
    };
    for (int i = 0; i < 3072; ++i) run.log->writeLine(text('A', i));
    run.log->flush();

    const std::string first = readFile(folder / kLogFileName);
    // 3072 lines × 1024 bytes = 3145728. The limit line follows, and after it the first file never
    // grows again.
    EXPECT_EQ(first.size(), 3145728u + AudioLog::kLimitLine.size());
    EXPECT_TRUE(first.ends_with("\n[LOG] limite de tamanho atingido, continua em quillo_audio_continuacao.log\n"));
    // 75 bytes is the limit line's 74 characters plus its line end. It carries no time stamp,
    // which is why the size above adds it alone.
    EXPECT_EQ(AudioLog::kLimitLine.size(), 75u);

    run.log->writeLine(text('B', 0));
    run.log->flush();
    // The first line after the limit goes to the continuation file, not the main log.
    EXPECT_THAT(logTexts(folder / kContinuationFileName), ElementsAre(text('B', 0)));

    // The continuation itself reaches the limit: it starts again, keeping only the latest part.
    for (int i = 1; i < 3072; ++i) run.log->writeLine(text('B', i));
    // B0 through B3071 fill the continuation to 3 MiB, so C0 starts a fresh continuation holding
    // only itself.
    run.log->writeLine(text('C', 0));
    run.log->flush();
    EXPECT_THAT(logTexts(folder / kContinuationFileName), ElementsAre(text('C', 0)));
    EXPECT_EQ(readFile(folder / kLogFileName), first) << "the first file is never written again";
}

// 4100 lines with no writer: flush writes the oldest 4096, and the newest four are the ones
// discarded.
TEST(AudioLogQueue, AStalledWriterHoldsAtMost4096Lines)
{
    const TemporaryFolder dir;
    SimulatedStart run(dir.path(), AudioLog::Writer::kNone);
    for (int i = 0; i < 4100; ++i) run.log->writeLine("linha " + std::to_string(i));
    run.log->flush();
    const std::vector<std::string> texts = logTexts(dir.path() / kLogFileName);
    ASSERT_EQ(texts.size(), 4096u);
    EXPECT_EQ(texts.front(), "linha 0");
    EXPECT_EQ(texts.back(), "linha 4095");
}

TEST(AudioLogQueue, DriverLinesFromTheQueueJoinTheLogAndStatisticsDoNot)
{
    const TemporaryFolder dir;
    SimulatedStart run(dir.path());
    // The push result is ignored; the file and stderr show which lines arrived.
    const auto push = [&](LineSink sink, const std::string& text) { run.queue->push(sink, text.data(), text.size()); };
    ::testing::internal::CaptureStderr();
    push(LineSink::kDriverLog, "XRUN_FIX captura=3");
    push(LineSink::kStandardError, "[QUILLO_PATH] PRE_RENDER rms=0.100000 peak=0.200000\n");
    run.log->writeLine("APP nota");
    push(LineSink::kDriverLog, std::string(600, 'z'));
    run.log->flush();
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::vector<std::string> texts = logTexts(dir.path() / kLogFileName);
    // Queue lines and writeLine lines take different paths, so their relative order is not
    // checked. The 600-byte driver line arrives cut to 511 bytes.
    EXPECT_THAT(texts, ::testing::UnorderedElementsAre("XRUN_FIX captura=3", "APP nota", std::string(511, 'z')));
    // A driver-log line also goes to stderr with its prefix, while a standard-error line goes to
    // stderr as given and never to the log file.
    EXPECT_THAT(err, HasSubstr("[QUILLO_WIN] XRUN_FIX captura=3\n"));
    // The leading '\n' checks that the statistics line starts on a line of its own.
    EXPECT_THAT(err, HasSubstr("\n[QUILLO_PATH] PRE_RENDER rms=0.100000 peak=0.200000\n"));
    EXPECT_THAT(err, Not(HasSubstr("APP nota"))) << "writeLine writes the log only";
}

struct FaultCase {
    const char* name;
    // When false, the log gets an empty path instead of the blocked one.
    bool folderKnown;
};

class AudioLogFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AudioLogFault, ALogWithoutAFileDiscardsItsLinesAndStaysUsable)
{
    const TemporaryFolder dir;
    // A regular file where the log folder should be: nothing can be created below it.
    quillo::test::writeFile(dir.path() / "blocked", "x");
    // "blocked" is a regular file, so no folder can be created beneath it.
    const fs::path folder = GetParam().folderKnown ? dir.path() / "blocked" / "logs" : fs::path();
    SimulatedStart run(folder);
    run.log->writeLine("INVENTARIO");
    run.queue->push(LineSink::kDriverLog, "XRUN_FIX", 8);
    run.log->flush();
    // folderUtf8 still reports the configured folder even though it could not be made.
    EXPECT_EQ(run.log->folderUtf8(), folder.string());
    // Neither writeLine nor the queue line may touch the file that blocks the folder.
    EXPECT_EQ(readFile(dir.path() / "blocked"), "x");
    // The queue line is still consumed, not counted as a drop, even though nothing is written.
    EXPECT_EQ(run.queue->dropped(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, AudioLogFault,
                         ::testing::Values(FaultCase{"UnknownFolder", false}, FaultCase{"FolderCannotBeMade", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
