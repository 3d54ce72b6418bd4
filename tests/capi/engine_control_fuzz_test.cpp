// Random sequences of the control calls against an engine playing a test tone:
// whatever ids and values arrive, the output stays finite and under the ceiling,
// and once the settings are restored the tone comes back at its level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "quillo_engine.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 128;
constexpr float kCeiling = 0.89125097f;
constexpr int32_t kDefaultOrder[] = {0, 1, 14, 13, 2, 11, 12, 3, 4, 5, 6, 8, 7, 9, 10};

struct Engine {
    Engine() : h(quillo_engine_create()) { quillo_engine_prepare(h, kRate, kBlock, 2); }
    ~Engine() { quillo_engine_destroy(h); }
    QuilloEngine* h;
};

// A 330 Hz tone at -10 dBFS on both inputs, block after block.
class Tone {
public:
    // Processes `blocks` blocks; returns the output of channel 0.
    std::vector<float> play(QuilloEngine* h, int blocks)
    {
        std::vector<float> out;
        std::vector<float> left(kBlock), right(kBlock);
        for (int b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < kBlock; ++i, ++m_frame)
                left[i] = right[i] = 0.316f * static_cast<float>(std::sin(2.0 * M_PI * 330.0 * m_frame / kRate));
            float* channels[2] = {left.data(), right.data()};
            quillo_engine_process(h, channels, 2, kBlock);
            for (int32_t i = 0; i < kBlock; ++i) {
                for (const float v : {left[i], right[i]})
                    if (!std::isfinite(v) || std::fabs(v) > kCeiling) ++m_badSamples;
                out.push_back(left[i]);
            }
        }
        return out;
    }
    long badSamples() const { return m_badSamples; }

private:
    long m_frame = 0;
    long m_badSamples = 0;
};

double rmsDb(const std::vector<float>& v, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
    return 10.0 * std::log10(sum / static_cast<double>(v.size() - from) + 1e-30);
}

float randomValue(std::mt19937& rng)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    static const float special[] = {1e38f, -1e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                    0.0f, 1.0f, -1.0f, 0.5f, 1e-40f, 771.0f, 100.0f, -200.0f};
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
    case 0: return special[std::uniform_int_distribution<std::size_t>(0, std::size(special) - 1)(rng)];
    case 1: return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
    default: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
    }
}

void randomCall(QuilloEngine* h, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    switch (pick(0, 9)) {
    case 0:
        quillo_engine_set_preset_level_matching_db(h, randomValue(rng));
        break;
    case 1:
        quillo_engine_set_node_state(h, pick(-2, 17), pick(-2, 4));
        break;
    case 2:
        quillo_engine_rack80_mute_quillo_fx(h, pick(0, 1));
        break;
    case 3: {
        std::vector<int32_t> order(static_cast<std::size_t>(pick(1, 16)));
        for (int32_t& slot : order) slot = pick(-3, 20);
        quillo_engine_set_chain_order(h, order.data(), static_cast<int32_t>(order.size()));
        break;
    }
    case 4:
        quillo_engine_enqueue_parameter(h, 10, pick(-1, 9), randomValue(rng));  // the global controls
        break;
    default:
        quillo_engine_enqueue_parameter(h, pick(-2, 18), pick(-2, 30), randomValue(rng));
        break;
    }
}

// The settings the test plays after the storm: default order, the input gain and
// the equaliser at 0 dB, every other node bypassed (the delay, reverb and rack,
// whose tails play on while bypassed, with their mixes at 0 and no repeats), the
// global controls neutral, the morph cleared.
void restore(QuilloEngine* h)
{
    quillo_engine_rack80_mute_quillo_fx(h, 0);
    quillo_engine_set_tuner_mode_enabled(h, false);
    quillo_engine_set_chain_order(h, kDefaultOrder, static_cast<int32_t>(std::size(kDefaultOrder)));
    for (int32_t slot = 0; slot < 15; ++slot) quillo_engine_set_node_state(h, slot, slot == 0 || slot == 6 ? 0 : 2);
    const int32_t messages[][3] = {{11, 0, 0}, {0, 0, 0},  {6, 0, 0},  {6, 1, 0},  {6, 2, 0},  {7, 1, 0},
                                   {7, 2, 0},  {9, 2, 0},  {12, 1, 0}, {12, 4, 0}, {10, 0, 0}, {10, 1, 0},
                                   {10, 2, 0}, {10, 7, 1}};
    for (const auto& m : messages)
        ASSERT_EQ(quillo_engine_enqueue_parameter(h, m[0], m[1], static_cast<float>(m[2])), 0);
    quillo_engine_set_preset_level_matching_db(h, 0.0f);
}

TEST(EngineControls, RandomCallsKeepTheOutputFiniteAndUnderTheCeilingAndTheToneComesBack)
{
    Engine reference;
    restore(reference.h);
    Tone referenceTone;
    const double expectedDb = rmsDb(referenceTone.play(reference.h, 750), 48000);  // 2 s
    ASSERT_GT(expectedDb, -30.0);

    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(seed);
        Engine e;
        Tone tone;
        tone.play(e.h, 20);
        for (int burst = 0; burst < 40; ++burst) {
            const int calls = std::uniform_int_distribution<int>(1, 40)(rng);
            for (int c = 0; c < calls; ++c) randomCall(e.h, rng);
            tone.play(e.h, std::uniform_int_distribution<int>(1, 8)(rng));
        }
        tone.play(e.h, 20);  // drains what the ring still holds
        restore(e.h);
        const double db = rmsDb(tone.play(e.h, 750), 48000);
        EXPECT_EQ(tone.badSamples(), 0) << "seed " << seed;
        EXPECT_NEAR(db, expectedDb, 0.5) << "seed " << seed;
    }
    EXPECT_EQ(referenceTone.badSamples(), 0);
}

// The level matching that once pinned the limiter at infinity: every value, then 0 dB.
TEST(EngineControls, LevelMatchingOfAnyValueLeavesTheOutputRecoverable)
{
    Engine reference;
    restore(reference.h);
    Tone referenceTone;
    const double expectedDb = rmsDb(referenceTone.play(reference.h, 375), 24000);

    for (const float db : {100.0f, 771.0f, 1e38f, std::numeric_limits<float>::infinity(), -1e38f}) {
        Engine e;
        restore(e.h);
        Tone tone;
        quillo_engine_set_preset_level_matching_db(e.h, db);
        tone.play(e.h, 100);
        quillo_engine_set_preset_level_matching_db(e.h, 0.0f);
        const double got = rmsDb(tone.play(e.h, 375), 24000);
        EXPECT_EQ(tone.badSamples(), 0) << db;
        EXPECT_NEAR(got, expectedDb, 0.5) << db;
    }
}

}  // namespace
