// The bridge over the real engine library.
#include "engine_bridge/engine_api.h"
#include "engine_bridge/engine_bridge.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>

using namespace quillo::app;

namespace {

// The library is opened on the first call, and the same EngineApi is then shared by every test
// here.
std::shared_ptr<EngineApi> realEngine()
{
    static const auto api = EngineApi::open(QUILLO_REAL_ENGINE_PATH);
    return api;
}

}  // namespace

TEST(RealEngine, CreatePrepareControlReadAndDestroy)
{
    auto bridge = QuilloEngineBridge::create(realEngine());
    bridge->prepare();
    // With the real engine prepared, enqueue calls report acceptance.
    EXPECT_TRUE(bridge->enqueueParameter(QuilloNodeId::eq, 0, 3.0));
    EXPECT_TRUE(bridge->setGuitar(1, false, 2, 8.0, 9.0));
    EXPECT_TRUE(bridge->setMasterBypass(true));
    bridge->setNodeState(QuilloNodeId::delay, QuilloNodeState::bypass);
    bridge->setChainOrder(std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(bridge->lastNodeState(QuilloNodeId::delay), QuilloNodeState::bypass);

    // No audio runs: silence and no tuner reading.
    EXPECT_EQ(bridge->takeOutputPeakHold(), 0.0);
    EXPECT_TRUE(bridge->readInputLevels().isEmpty());
    EXPECT_FALSE(bridge->tunerSnapshot().valid);
    // This real engine build reports no ASIO support, so its info is absent and its driver list is
    // empty.
    EXPECT_FALSE(bridge->asioCompiled());
    EXPECT_FALSE(bridge->asioInfo().has_value());
    EXPECT_TRUE(bridge->listAsioDrivers().isEmpty());
    EXPECT_FALSE(bridge->windowsDefaultDeviceSentinel().isEmpty());
    EXPECT_FALSE(bridge->toneMatchCaptureStart(0, 5.0));  // refused without audio
    EXPECT_EQ(bridge->toneMatchCaptureState().state, 0);

    bridge->dispose();
    // After dispose, a handle call throws the state error.
    EXPECT_THROW(bridge->prepare(), QuilloEngineStateError);
}

TEST(RealEngine, AShortRecordingIsTooShortForToneMatching)
{
    const std::vector<float> tooShort(32767, 0.1f);  // the limit is 32768 samples at any rate
    const auto result =
        QuilloEngineBridge::toneMatchAnalyze(*realEngine(), tooShort, false, tooShort, 6, 1.0, 48000.0, 48000.0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("Áudio curto demais: grave pelo menos 5 segundos tocando."));
}

TEST(RealEngine, EffectMatchingSuggestsTheDelayOfAReference)
{
    // 10 s of noise bursts, and a reference with one echo 375 ms later at half level.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    // Ten seconds at 48 kHz is 480000 samples. Blocks of 9000 samples (187.5 ms) are filled with
    // noise, and every third block stays silent, so the signal has gaps between bursts.
    std::vector<float> played(480000, 0.0f);
    for (std::size_t i = 0; i < played.size(); ++i)
        if ((i / 9000) % 3 != 2) played[i] = uniform(random);
    std::vector<float> reference = played;
    // The echo starts 18000 samples later, which is 375 ms at 48 kHz, and is added at half level.
    for (std::size_t i = 18000; i < reference.size(); ++i) reference[i] += 0.5f * played[i - 18000];

    // The current settings are 21 numbers, matching the 21 suggestions expected back.
    const std::vector<double> current = {0, 350, 35, 30, 0, 12000, 60, 0, 0.8, 40, 35, 70, 0,
                                         0, 1800, 15, 30, 0, 40, 8000, 150};
    const auto result = QuilloEngineBridge::effectMatchAnalyze(*realEngine(), current, played, false, reference,
                                                               48000.0, 48000.0);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    ASSERT_EQ(result.suggestedParameters.size(), 21u);
    EXPECT_EQ(result.suggestedParameters[0], 1.0);  // delay on
    EXPECT_NEAR(result.suggestedParameters[1], 375.0, 1.0);
    EXPECT_EQ(result.metrics.size(), 14u);
    // The fourth metric also reports the measured delay, expected near 375 ms.
    EXPECT_NEAR(result.metrics[3], 375.0, 1.0);
    EXPECT_TRUE(result.message.isEmpty());
}

TEST(RealEngine, ToneMatchesALouderReferenceAndMergesTheFilterIntoACabinet)
{
    // 96000 samples is two seconds at 48 kHz.
    std::vector<float> guitar(96000);
    uint32_t state = 3;
    for (float& x : guitar) {
        // A linear congruential step. Here state >> 8 keeps 24 bits, and dividing by 8388608
        // (2^23) gives [0, 2). After subtracting 1 and scaling, each sample lies in [-0.2, 0.2).
        state = 1664525u * state + 1013904223u;
        x = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * 0.2f;
    }
    std::vector<float> reference = guitar;
    // Doubling every sample raises the level by 20·log10(2), about 6.02 dB, without changing its
    // shape.
    for (float& x : reference) x *= 2.0f;

    const auto result =
        QuilloEngineBridge::toneMatchAnalyze(*realEngine(), guitar, true, reference, 6, 1.0, 48000.0, 48000.0);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(result.message.isEmpty());
    ASSERT_EQ(result.scalars.size(), 10u);
    EXPECT_NEAR(result.scalars[0], 20.0 * std::log10(2.0), 1e-6);  // the reference is 6 dB louder
    EXPECT_EQ(result.scalars[5], 0.0);                             // captured together: no lag
    for (const auto& curve : result.curves) EXPECT_EQ(curve.size(), 479u);
    ASSERT_EQ(result.correctionFilter.size(), 2048u);
    EXPECT_NEAR(result.correctionFilter[0], 1.0f, 1e-5f);  // same tone: nothing to correct

    // The unit filter leaves a cabinet response as it was.
    std::vector<float> cabinet(3000);
    // The cabinet response is a decaying exponential: sample i is exp(-0.002 i), so sample 1000 is
    // about 0.135.
    for (size_t i = 0; i < cabinet.size(); ++i) cabinet[i] = std::exp(-0.002f * static_cast<float>(i));
    const auto merged = QuilloEngineBridge::toneMatchMergeIr(*realEngine(), cabinet, result.correctionFilter);
    // Merging convolves the two responses, so the length is 3000 + 2048 - 1 = 5047. With the unit
    // filter, the first 3000 samples stay within 1e-4 of the cabinet.
    ASSERT_EQ(merged.merged.size(), 3000u + 2048u - 1u);
    for (size_t i = 0; i < cabinet.size(); i += 100) EXPECT_NEAR(merged.merged[i], cabinet[i], 1e-4f) << i;
    EXPECT_EQ(merged.tailDb, -200.0);
}
