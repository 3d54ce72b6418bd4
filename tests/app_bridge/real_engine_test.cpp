// The bridge over the real engine library.
#include "features/live_os/engine_api.h"
#include "features/live_os/quillo_engine_bridge.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>

using namespace quillo::app;

namespace {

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
    EXPECT_FALSE(bridge->asioCompiled());
    EXPECT_FALSE(bridge->asioInfo().has_value());
    EXPECT_TRUE(bridge->listAsioDrivers().isEmpty());
    EXPECT_FALSE(bridge->windowsDefaultDeviceSentinel().isEmpty());
    EXPECT_FALSE(bridge->toneMatchCaptureStart(0, 5.0));  // refused without audio
    EXPECT_EQ(bridge->toneMatchCaptureState().state, 0);

    bridge->dispose();
    EXPECT_THROW(bridge->prepare(), QuilloEngineStateError);
}

TEST(RealEngine, AShortRecordingIsTooShortForToneMatching)
{
    const std::vector<float> second(48000, 0.1f);
    const auto result =
        QuilloEngineBridge::toneMatchAnalyze(*realEngine(), second, false, second, 6, 1.0, 48000.0, 48000.0);
    EXPECT_FALSE(result.ok);
    if (result.message == QStringLiteral("Análise indisponível nesta versão."))
        GTEST_SKIP() << "the engine's tone-match analysis is not built yet";
    EXPECT_EQ(result.message, QStringLiteral("Áudio curto demais: grave pelo menos 5 segundos tocando."));
}

TEST(RealEngine, EffectMatchingSuggestsTheDelayOfAReference)
{
    // 10 s of noise bursts, and a reference with one echo 375 ms later at half level.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<float> played(480000, 0.0f);
    for (std::size_t i = 0; i < played.size(); ++i)
        if ((i / 9000) % 3 != 2) played[i] = uniform(random);
    std::vector<float> reference = played;
    for (std::size_t i = 18000; i < reference.size(); ++i) reference[i] += 0.5f * played[i - 18000];

    const std::vector<double> current = {0, 350, 35, 30, 0, 12000, 60, 0, 0.8, 40, 35, 70, 0,
                                         0, 1800, 15, 30, 0, 40, 8000, 150};
    const auto result = QuilloEngineBridge::effectMatchAnalyze(*realEngine(), current, played, false, reference,
                                                               48000.0, 48000.0);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    ASSERT_EQ(result.suggestedParameters.size(), 21u);
    EXPECT_EQ(result.suggestedParameters[0], 1.0);  // delay on
    EXPECT_NEAR(result.suggestedParameters[1], 375.0, 1.0);
    EXPECT_EQ(result.metrics.size(), 14u);
    EXPECT_NEAR(result.metrics[3], 375.0, 1.0);
    EXPECT_TRUE(result.message.isEmpty());
}
