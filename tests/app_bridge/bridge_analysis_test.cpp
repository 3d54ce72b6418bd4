// Tone capture and the offline analyses: argument order at the engine, the
// fixed native capacities, and every native result released on every path.
#include "fake_engine_fixture.h"

#include "engine_bridge/engine_analysis_workers.h"

#include <gmock/gmock.h>

#include <QUnhandledException>

using namespace quillo::app;
using quillo::test::FakeEngineLibrary;
using ::testing::ElementsAre;

namespace {

std::string zeros(int count)
{
    std::string out;
    // The fake joins array elements with '|', so this matches a run of zeros in its call text.
    for (int i = 0; i < count; ++i) out += i ? "|0" : "0";
    return out;
}

}  // namespace

TEST(ToneMatchAnalyze, SendsTheReferenceFirstAndCopiesTheWholeResultOut)
{
    FakeEngineLibrary fake;
    fake.script("tm_ok", "1");
    fake.script("tm_message", "Pronto.");
    const std::vector<float> guitar{0.5f, -0.5f};
    const std::vector<float> reference{0.25f, 0.125f, 1.0f};

    // The engine is called with the reference and its rate (96000) first, then the guitar (2
    // samples, 44100), then 48000, which is not among these arguments. Results are read with fixed
    // capacities: 16 scalars, 16384 filter taps and 2048 per curve for all 7 curves, then freed.
    // Only the 10 scalars written come back.
    const auto result = QuilloEngineBridge::toneMatchAnalyze(*fake.api, guitar, true, reference, 3, 0.75, 44100.0, 96000.0);

    EXPECT_THAT(fake.calls(),
                ElementsAre("quillo_tm_analyze([0.25|0.125|1],3,96000,[0.5|-0.5],2,44100,48000,3,0.75,1)",
                            "quillo_tm_result_scalars(16)", "quillo_tm_result_fir(16384)", "quillo_tm_result_ok()",
                            "quillo_tm_result_message()", "quillo_tm_result_curve(0,2048)",
                            "quillo_tm_result_curve(1,2048)", "quillo_tm_result_curve(2,2048)",
                            "quillo_tm_result_curve(3,2048)", "quillo_tm_result_curve(4,2048)",
                            "quillo_tm_result_curve(5,2048)", "quillo_tm_result_curve(6,2048)",
                            "quillo_tm_result_free()"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Pronto.");
    EXPECT_EQ(result.scalars.size(), 10u);
    EXPECT_THAT(result.correctionFilter, ElementsAre(1.0f, -0.5f));
    EXPECT_THAT(result.curves[6], ElementsAre(60.0, 61.0, 62.0));
    EXPECT_EQ(fake.liveResults(), 0);
}

TEST(ToneMatchAnalyze, AnEmptyRecordingIsAOneElementArrayWithCountZero)
{
    FakeEngineLibrary fake;
    const std::vector<float> guitar{0.5f};
    // An empty reference is still sent as an array with count 0, not null. The unscripted fake
    // leaves ok false and the message empty.
    const auto result = QuilloEngineBridge::toneMatchAnalyze(*fake.api, guitar, false, {}, 6, 1.0, 48000.0, 48000.0);
    EXPECT_EQ(fake.calls().front(), "quillo_tm_analyze([],0,48000,[0.5],1,48000,48000,6,1,0)");  // not null
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(fake.liveResults(), 0);
}

TEST(ToneMatchAnalyze, ANegativeFilterCountIsAnErrorAndTheResultIsStillReleased)
{
    FakeEngineLibrary fake;
    // A negative filter count throws QuilloEngineResultError, and the result is still freed
    // exactly once.
    fake.script("fir_result", "-1");
    const std::vector<float> take(8, 0.1f);
    EXPECT_THROW(QuilloEngineBridge::toneMatchAnalyze(*fake.api, take, false, take, 6, 1.0, 48000.0, 48000.0),
                 QuilloEngineResultError);
    EXPECT_THAT(fake.calls(), ::testing::Contains("quillo_tm_result_free()").Times(1));
    EXPECT_EQ(fake.liveResults(), 0);
}

TEST(ToneMatchMergeIr, PassesBothResponsesAndReturnsTheMergedOneWithItsTail)
{
    FakeEngineLibrary fake;
    const std::vector<float> cabinet{1.0f, 0.5f};
    const std::vector<float> correction{2.0f, 1.0f};
    // Convolution: {1, 0.5} with {2, 1} gives {2, 1 + 1, 0.5}. The merge capacity sent is 8192.
    const auto merged = QuilloEngineBridge::toneMatchMergeIr(*fake.api, cabinet, correction);
    EXPECT_THAT(merged.merged, ElementsAre(2.0f, 2.0f, 0.5f));
    EXPECT_DOUBLE_EQ(merged.tailDb, -60.0);

    // Without a cabinet response the correction alone comes back.
    const auto alone = QuilloEngineBridge::toneMatchMergeIr(*fake.api, {}, correction);
    EXPECT_THAT(alone.merged, ElementsAre(2.0f, 1.0f));
    EXPECT_EQ(fake.calls().back(), "quillo_tm_merge_ir([],0,[2|1],2,8192)");
    // An empty correction gives an empty merge.
    EXPECT_TRUE(QuilloEngineBridge::toneMatchMergeIr(*fake.api, cabinet, {}).merged.empty());
}

TEST(EffectMatchAnalyze, SendsTwentyOneParametersPaddedOrCut)
{
    FakeEngineLibrary fake;
    fake.script("em_ok", "1");
    const std::vector<float> take{0.5f};
    std::vector<double> many(25);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i + 1);
    const std::vector<double> few(10, 7.0);

    // The last recording and rate go first, then the first recording with 44100 and the flag.
    // Parameters are sent as exactly 21: 25 are cut to the first 21, and 10 are padded with 11
    // zeros. 512 follows as the last argument.
    const auto cut = QuilloEngineBridge::effectMatchAnalyze(*fake.api, many, take, true, take, 44100.0, 48000.0);
    EXPECT_EQ(fake.calls().back(),
              "quillo_em_analyze([0.5],1,48000,[0.5],1,44100,1,[1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21],512)");
    EXPECT_TRUE(cut.ok);
    EXPECT_EQ(cut.suggestedParameters.size(), 21u);
    // The fake answers each parameter plus 100, so the 21st comes back as 121.
    EXPECT_EQ(cut.suggestedParameters.back(), 121.0);
    EXPECT_EQ(cut.metrics.size(), 14u);

    QuilloEngineBridge::effectMatchAnalyze(*fake.api, few, take, false, take, 48000.0, 48000.0);
    EXPECT_EQ(fake.calls().back(), "quillo_em_analyze([0.5],1,48000,[0.5],1,48000,0,[7|7|7|7|7|7|7|7|7|7|" +
                                       zeros(11) + "],512)");
}

TEST(EffectMatchAnalyze, AMessageCutInsideACharacterStillDecodes)
{
    FakeEngineLibrary fake;
    // A message cut inside a multibyte character still keeps its readable start.
    fake.script("em_message", "Ok \xC3");  // the first byte of "Á" only
    const std::vector<float> take{0.5f};
    const auto result = QuilloEngineBridge::effectMatchAnalyze(*fake.api, {}, take, false, take, 48000.0, 48000.0);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.startsWith("Ok "));
}

TEST(ToneCapture, ReadsTheStateCellsAndOnlyTheSamplesWritten)
{
    FakeEngineLibrary fake;
    fake.script("capture_state", "2,96000,96000,48000");
    // Only 3 samples are written although 10 are asked for, and only those 3 come back.
    fake.script("capture_read", "0.5,0.25,0.125");
    auto bridge = fake.bridge();

    const auto state = bridge->toneMatchCaptureState();
    EXPECT_EQ(state.state, 2);
    EXPECT_EQ(state.framesDone, 96000);
    EXPECT_EQ(state.framesTotal, 96000);
    EXPECT_EQ(state.sampleRate, 48000.0);
    EXPECT_THAT(bridge->toneMatchCaptureRead(1, 10), ElementsAre(0.5f, 0.25f, 0.125f));

    fake.script("capture_read_result", "-1");
    // A negative read result throws.
    EXPECT_THROW(bridge->toneMatchCaptureRead(2, 10), QuilloEngineResultError);
    bridge->toneMatchCaptureCancel();
    EXPECT_EQ(fake.callsSinceClear().back(), "quillo_engine_tm_capture_cancel()");
    bridge->dispose();
}

TEST(AnalysisWorkers, RunTheAnalysesOffTheCallingThread)
{
    FakeEngineLibrary fake;
    fake.script("fir_result", "-1");
    auto failing = toneMatchAnalyzeOnWorker(fake.api, {0.1f}, false, {0.1f}, 6, 1.0, 48000.0, 48000.0);
    auto merge = toneMatchMergeIrOnWorker(fake.api, {1.0f}, {0.5f});
    auto effect = effectMatchAnalyzeOnWorker(fake.api, {1.0, 2.0}, {0.1f}, false, {0.1f}, 48000.0, 48000.0);

    // result() waits for each worker. The failing worker's error surfaces from waitForFinished
    // wrapped in QUnhandledException, which holds the original QuilloEngineResultError.
    EXPECT_THAT(merge.result().merged, ElementsAre(0.5f));
    EXPECT_EQ(effect.result().suggestedParameters[1], 102.0);
    try {
        failing.waitForFinished();
        ADD_FAILURE() << "no error";
    } catch (const QUnhandledException& e) {
        EXPECT_THROW(std::rethrow_exception(e.exception()), QuilloEngineResultError);
    }
    EXPECT_EQ(fake.liveResults(), 0);
}
