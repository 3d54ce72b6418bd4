// The factory cards through the bridge into the real engine library, processed
// block by block: every card plays finite audio below full scale, and two cards
// sound measurably different.
#include "real_engine_rig.h"

#include "engine_bridge/engine_bridge.h"
#include "features/presets/factory_presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace quillo::app;
using quillo::test::RealEngineRig;

namespace {

constexpr int kRate = 48000;

// A plucked-string-like test tone: 196 Hz with harmonics, decaying, -12 dBFS peak.
float testSignal(int n)
{
    const double t = static_cast<double>(n) / kRate;
    const double envelope = std::exp(-2.0 * std::fmod(t, 0.5));
    double s = 0.0;
    for (int h = 1; h <= 5; ++h) s += std::sin(2.0 * std::numbers::pi * 196.0 * h * t) / h;
    return static_cast<float>(0.25 * envelope * s / 2.3);
}

// One second of the test tone through a fresh engine with `card` applied.
std::vector<float> renderCard(QuilloPresetValues card)
{
    RealEngineRig rig(QUILLO_REAL_ENGINE_PATH);
    auto bridge = QuilloEngineBridge::create(rig.api);
    bridge->prepare();
    card.applyTo(*bridge);
    std::vector<float> out = rig.render(testSignal, kRate);
    bridge->dispose();
    return out;
}

double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace

TEST(RealEngineApply, EveryFactoryCardPlaysFiniteAudioBelowFullScale)
{
    std::vector<std::vector<float>> outputs;
    for (const QuilloPresetValues& card : originalFactoryPresetsCopy()) {
        SCOPED_TRACE(card.id().toStdString());
        const std::vector<float> out = renderCard(card);
        float peak = 0.0f;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(rms(out), 1e-4) << "the card is silent";
        outputs.push_back(out);
    }
    // "clean" and "acoustic" differ in reverb, delay, chorus, gate and preamp.
    std::vector<float> difference(outputs[0].size());
    for (std::size_t i = 0; i < difference.size(); ++i) difference[i] = outputs[0][i] - outputs[7][i];
    EXPECT_GT(rms(difference), 0.1 * rms(outputs[0]));
}
