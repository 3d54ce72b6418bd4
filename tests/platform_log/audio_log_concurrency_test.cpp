// Several producers against the running writer; also run under ThreadSanitizer.
#include <array>
#include <cstdio>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_test_support.h"
#include "platform/audio_log.h"
#include "platform/line_queue.h"
#include "platform/log_files.h"

namespace {

namespace fs = std::filesystem;
using namespace quillo::dsp::platform;

// "<producer> <sequence> <padding>": lines of many lengths, each checkable whole.
std::string lineText(const std::string& producer, int sequence)
{
    // The padding is sequence % 97 bytes of 'x', so lengths vary from 0 to 96 extra bytes
    // (sequence 100 gets 3). A line can then be rebuilt from its parsed producer and sequence,
    // which exposes any cut or interleaved line.
    return producer + " " + std::to_string(sequence) + " " + std::string(static_cast<size_t>(sequence % 97), 'x');
}

// Sequences per producer, each line checked to be whole.
std::map<std::string, std::vector<int>> sequencesIn(const fs::path& file)
{
    // Keyed by producer name, with each vector in file order, so the caller can check each
    // producer's order separately.
    std::map<std::string, std::vector<int>> sequences;
    for (const std::string& text : quillo::test::logTexts(file)) {
        // 16 bytes with "%15s" leaves room for the terminator. The producer names used here are
        // two characters.
        char producer[16] = {};
        int sequence = -1;
        // A line whose first two fields will not parse is reported and skipped, so the count
        // checks later fail instead of reading garbage.
        if (std::sscanf(text.c_str(), "%15s %d", producer, &sequence) != 2) {
            ADD_FAILURE() << "broken line: " << text;
            continue;
        }
        // Comparing with the regenerated text catches a line cut short or mixed with another
        // producer's bytes.
        EXPECT_EQ(text, lineText(producer, sequence));
        sequences[producer].push_back(sequence);
    }
    return sequences;
}

// Members are built in declaration order, so dir exists before log uses its path. They are
// destroyed in reverse, so log, which holds *queue, goes before queue, and both go before the
// folder is removed.
struct Rig {
    explicit Rig(AudioLog::Writer writer)
        : queue(std::make_unique<LineQueue>()), log(std::make_unique<AudioLog>(dir.path(), *queue, writer))
    {
    }
    quillo::test::TemporaryFolder dir;
    std::unique_ptr<LineQueue> queue;
    std::unique_ptr<AudioLog> log;
};

TEST(AudioLogConcurrency, ProducersAndTheWriterLoseNoLineBelowCapacity)
{
    constexpr int kAudioThreads = 4;
    constexpr int kControlThreads = 4;
    // Four audio threads each push a quarter of the queue's slots, so together they fill it
    // exactly even if nothing drains. That is why the test expects no drop.
    constexpr int kAudioLines = static_cast<int>(LineQueue::kSlots) / kAudioThreads;
    // Control threads likewise split kMaxPendingLines four ways, so writeLine never has more lines
    // pending than its bound.
    constexpr int kControlLines = static_cast<int>(AudioLog::kMaxPendingLines) / kControlThreads;
    Rig rig(AudioLog::Writer::kThread);
    rig.log->openSession();

    ::testing::internal::CaptureStderr();
    // All eight producers wait on the latch and then start together, which maximises overlap with
    // each other and with the writer.
    std::latch start(kAudioThreads + kControlThreads);
    std::vector<std::thread> producers;
    for (int t = 0; t < kAudioThreads; ++t)
        producers.emplace_back([&, t] {
            const std::string name = "A" + std::to_string(t);
            start.arrive_and_wait();
            for (int i = 0; i < kAudioLines; ++i) {
                const std::string text = lineText(name, i);
                // Every push must succeed, because the total never exceeds the queue's capacity.
                EXPECT_TRUE(rig.queue->push(LineSink::kDriverLog, text.data(), text.size()));
            }
        });
    for (int t = 0; t < kControlThreads; ++t)
        producers.emplace_back([&, t] {
            const std::string name = "C" + std::to_string(t);
            start.arrive_and_wait();
            // Control producers go through writeLine, not the queue, so both input paths race
            // against the same writer.
            for (int i = 0; i < kControlLines; ++i) rig.log->writeLine(lineText(name, i));
        });
    for (std::thread& producer : producers) producer.join();
    // The flush runs only after every producer has joined, so every accepted line should be in the
    // file before it is read.
    rig.log->flush();
    (void)::testing::internal::GetCapturedStderr();

    const auto sequences = sequencesIn(rig.dir.path() / kLogFileName);
    // Exactly eight names: a missing name means a producer lost all of its lines.
    ASSERT_EQ(sequences.size(), static_cast<size_t>(kAudioThreads + kControlThreads));
    for (const auto& [producer, seen] : sequences) {
        // The first letter of the name tells queue producers ('A') from writeLine producers ('C').
        const int expected = producer[0] == 'A' ? kAudioLines : kControlLines;
        ASSERT_EQ(seen.size(), static_cast<size_t>(expected)) << producer;
        // seen[i] == i for each i means no line is missing, repeated or reordered within one
        // producer.
        for (int i = 0; i < expected; ++i) ASSERT_EQ(seen[i], i) << producer << " out of order";
    }
    EXPECT_EQ(rig.queue->dropped(), 0u);
}

struct OverflowCase {
    const char* name;
    AudioLog::Writer writer;
};

class LineQueueConcurrency : public ::testing::TestWithParam<OverflowCase> {};

// Four threads push 3000 lines each, 12000 in total. The accounting below holds whether or not the
// queue drops some of them.
TEST_P(LineQueueConcurrency, EveryLineAboveCapacityIsWrittenOrCounted)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 3000;
    Rig rig(GetParam().writer);
    rig.log->openSession();

    ::testing::internal::CaptureStderr();
    // Each slot is written only by its own thread and read only after the joins, so the counts
    // need no synchronisation.
    std::array<int, kThreads> accepted{};
    std::latch start(kThreads);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            const std::string name = "A" + std::to_string(t);
            start.arrive_and_wait();
            for (int i = 0; i < kLines; ++i) {
                const std::string text = lineText(name, i);
                // A false return means the queue refused the line and counts it in dropped(); only
                // accepted lines are tallied here.
                if (rig.queue->push(LineSink::kDriverLog, text.data(), text.size())) ++accepted[t];
            }
        });
    for (std::thread& producer : producers) producer.join();
    rig.log->flush();
    (void)::testing::internal::GetCapturedStderr();

    const auto sequences = sequencesIn(rig.dir.path() / kLogFileName);
    int written = 0;
    for (int t = 0; t < kThreads; ++t) {
        const auto found = sequences.find("A" + std::to_string(t));
        // A thread whose every line was dropped has no map entry, so it is treated as an empty
        // list.
        const std::vector<int> seen = found == sequences.end() ? std::vector<int>{} : found->second;
        EXPECT_EQ(seen.size(), static_cast<size_t>(accepted[t])) << "every accepted line arrives";
        // Drops may leave gaps, but sequences must rise strictly: no reordering or duplicates
        // within a thread.
        for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]) << "order per thread";
        written += static_cast<int>(seen.size());
    }
    // Conservation check: lines written plus lines dropped must equal all 4 × 3000 pushes.
    EXPECT_EQ(static_cast<uint64_t>(written) + rig.queue->dropped(), static_cast<uint64_t>(kThreads * kLines));
    if (GetParam().writer == AudioLog::Writer::kNone) {
        // With no writer thread, the flush is the only drain. The file then holds exactly the slot
        // count and every later push was dropped.
        EXPECT_EQ(written, static_cast<int>(LineQueue::kSlots)) << "nothing drains: exactly the capacity fits";
    }
}

// Each case's name becomes the test-name suffix, so a failure shows whether the writer ran or
// stalled.
INSTANTIATE_TEST_SUITE_P(Writers, LineQueueConcurrency,
                         ::testing::Values(OverflowCase{"WriterRunning", AudioLog::Writer::kThread},
                                           OverflowCase{"WriterStalled", AudioLog::Writer::kNone}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
