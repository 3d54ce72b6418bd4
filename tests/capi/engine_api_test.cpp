/*
 * Exercises the engine's exported C functions directly, calling process on the test's own buffers
 * rather than through an audio device. The tests cover prepare rejecting bad arguments, the
 * parameter ring's capacity, chain orders of the wrong length, audio start failing cleanly,
 * analysis messages cut on a UTF-8 character boundary, impulse-response merging, and analyses
 * given no recordings. Each test owns its engines through the Engine wrapper, which creates the
 * handle on construction and destroys it when the test's scope ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "quillo_engine.h"

namespace {

// Destroying in the destructor means the handle is released even when an ASSERT returns from the
// test early.
struct Engine {
    Engine() : h(quillo_engine_create()) {}
    ~Engine() { quillo_engine_destroy(h); }
    QuilloEngine* h;
};

TEST(EngineApi, PrepareRefusesBadFormatsAndProcessNeedsAPreparedEngine)
{
    Engine e;
    ASSERT_NE(e.h, nullptr);
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    float* channels[2] = {left.data(), right.data()};
    quillo_engine_process(e.h, channels, 2, 64);  // never prepared: untouched
    EXPECT_EQ(left[0], 0.5f);

    // Four unusable rates, then a zero block size and a zero channel count: each prepare must
    // leave the engine unprepared, so the next process call leaves the input untouched and counts
    // no block.
    for (double rate : {0.0, -48000.0, double(NAN), double(INFINITY)}) quillo_engine_prepare(e.h, rate, 128, 2);
    quillo_engine_prepare(e.h, 48000.0, 0, 2);
    quillo_engine_prepare(e.h, 48000.0, 128, 0);
    quillo_engine_process(e.h, channels, 2, 64);  // still unprepared: untouched
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(quillo_engine_latency_snapshot(e.h).blocks, 0);

    // A valid prepare records the block size and rate and starts the latency figures at zero; each
    // later process call counts one block, even one shorter than the prepared 256.
    quillo_engine_prepare(e.h, 48000.0, 256, 2);
    EXPECT_EQ(quillo_engine_audio_diag_snapshot(e.h).blockSize, 256);
    EXPECT_EQ(quillo_engine_audio_diag_snapshot(e.h).sampleRate, 48000.0);
    const LatencySnapshot fresh = quillo_engine_latency_snapshot(e.h);
    EXPECT_EQ(fresh.averageMs, 0.0);
    EXPECT_EQ(fresh.loadPercent, 0.0);
    quillo_engine_process(e.h, channels, 2, 64);
    EXPECT_EQ(quillo_engine_latency_snapshot(e.h).blocks, 1);
}

TEST(EngineApi, RingHoldsTenTwentyFourMessagesBetweenBlocks)
{
    Engine e;
    quillo_engine_prepare(e.h, 48000.0, 128, 2);
    // No process call runs between the enqueues, so nothing drains the ring: the first 1024 return
    // 0 and the 1025th returns -1.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(quillo_engine_enqueue_parameter(e.h, 6, 0, 0.0f), 0);
    EXPECT_EQ(quillo_engine_enqueue_parameter(e.h, 6, 0, 0.0f), -1);
}

TEST(EngineApi, ChainOrderOutsideOneToSixteenIsIgnored)
{
    Engine e;
    quillo_engine_prepare(e.h, 48000.0, 128, 2);
    std::vector<int32_t> order(17, 0);
    // Both 17 entries and 0 entries fall outside 1..16; a rejected order starts no fade, so a 0.1
    // input still leaves the last output sample nonzero.
    quillo_engine_set_chain_order(e.h, order.data(), 17);
    quillo_engine_set_chain_order(e.h, order.data(), 0);
    std::vector<float> left(128, 0.1f), right(128, 0.1f);
    float* channels[2] = {left.data(), right.data()};
    quillo_engine_process(e.h, channels, 2, 128);
    EXPECT_NE(left[127], 0.0f);  // no fade started
}

TEST(EngineApi, StartWithoutAudioDevicesFailsCleanly)
{
    Engine e;
    // Start fails before any prepare; stopping twice after prepare, with nothing started, must not
    // fail.
    EXPECT_FALSE(quillo_engine_start_audio(e.h));  // never prepared
    quillo_engine_prepare(e.h, 48000.0, 256, 2);
    quillo_engine_stop_audio(e.h);
    quillo_engine_stop_audio(e.h);
}

TEST(EngineApi, MessagesAreCutOnACharacterBoundary)
{
    double params[21];
    double metrics[14];
    // "Áudio curto demais…": 'Á' is two bytes; a buffer that ends inside it drops it whole.
    struct Case { int32_t capacity; const char* expected; };
    // The capacity counts the terminating zero: 6 holds the two bytes of 'Á', "udi" and the zero;
    // 3 holds only 'Á' and the zero; 2 has room for one byte of 'Á', so it is dropped and the
    // string is empty.
    for (Case c : {Case{6, "\xC3\x81udi"}, Case{3, "\xC3\x81"}, Case{2, ""}, Case{1, ""}}) {
        char message[8] = "zzzzzzz";
        quillo_em_analyze(nullptr, 0, 48000.0, nullptr, 0, 48000.0, 0, nullptr, params, metrics, message, c.capacity);
        EXPECT_STREQ(message, c.expected) << c.capacity;
    }
}

TEST(EngineApi, MergeConvolvesAndFadesTheCut)
{
    const float first[3] = {1.0f, 0.5f, 0.25f};
    std::vector<float> second(100, 0.0f);
    second[0] = 1.0f;
    second[10] = -1.0f;
    std::vector<float> out(64, 9.0f);
    double tail = 0.0;
    // The second response is an impulse at 0 and a negative impulse at 10, so the merge is the
    // first response plus its negated copy from sample 10: out[12] = -1 × 0.25. The result is cut
    // to the 64-sample capacity and faded out at the end.
    const int32_t n = quillo_tm_merge_ir(first, 3, second.data(), 100, out.data(), 64, &tail);
    ASSERT_EQ(n, 64);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[10], -1.0f);
    EXPECT_FLOAT_EQ(out[12], -0.25f);
    EXPECT_FLOAT_EQ(out[63], 0.0f);  // the fade ends at zero
    EXPECT_EQ(tail, -200.0);         // nothing beyond the cut

    // With no first response the second passes through alone; the returned length is its 20
    // samples, not the 64 offered, and a null tail pointer is accepted.
    const int32_t alone = quillo_tm_merge_ir(nullptr, 0, second.data(), 20, out.data(), 64, nullptr);
    EXPECT_EQ(alone, 20);
}

TEST(EngineApi, AnalysesOfMissingRecordingsReportFailure)
{
    // Empty recordings still yield a result object, which must be freed, carrying a failure flag
    // and a nonempty message.
    ToneMatchResult* r = quillo_tm_analyze(nullptr, 0, 48000.0, nullptr, 0, 48000.0, 0.0, 6, 1.0, 0);
    EXPECT_EQ(quillo_tm_result_ok(r), 0);
    EXPECT_STRNE(quillo_tm_result_message(r), "");
    quillo_tm_result_free(r);
    double params[21];
    // The analysis returns 0 for missing recordings even when the metrics and message buffers are
    // null.
    EXPECT_EQ(quillo_em_analyze(nullptr, 0, 48000.0, nullptr, 0, 48000.0, 0, nullptr, params, nullptr, nullptr, 0), 0);
}

}  // namespace
