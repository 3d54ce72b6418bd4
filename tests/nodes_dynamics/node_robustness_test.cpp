// Properties every node of this family shares: chain identity, parameters that
// must change nothing, recovery from a bad input sample, and tails that end in
// exact silence without denormals.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "allocation_guard.h"
#include "dsp/audio_chain.h"
#include "dsp/nodes/compressor_node.h"
#include "dsp/nodes/eq_node.h"
#include "dsp/nodes/input_gain_node.h"
#include "dsp/nodes/noise_gate_node.h"
#include "dsp/nodes/phaser_node.h"
#include "dsp/nodes/wah_node.h"
#include "signal_probe.h"

using namespace quillo::dsp;
using namespace quillo::test;

namespace {
using Settings = std::vector<std::pair<int32_t, float>>;

// One row per node and setting: name labels the test, displayName is what name() must return, slot
// is passed to makeChainNode, make builds a fresh instance, and settings are applied after
// prepare.
struct NodeCase {
    const char* name;
    const char* displayName;
    int32_t slot;
    std::function<std::unique_ptr<IAudioNode>()> make;
    Settings settings;  // a lively setting: resonances, feedback, auto mode
};

// Failure messages name the case.
inline void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

template <typename T>
std::function<std::unique_ptr<IAudioNode>()> maker()
{
    return [] { return std::make_unique<T>(); };
}

// Prepares for two channels before applying the settings, so every parameter lands on a node that
// is already prepared.
std::unique_ptr<IAudioNode> build(const NodeCase& c)
{
    std::unique_ptr<IAudioNode> node = c.make();
    node->prepare(specFor(2));
    for (const auto& [param, value] : c.settings) node->setParameter(param, value);
    return node;
}

// Both channels are drawn in turn from one seeded generator, so they differ from each other, while
// equal seeds give identical blocks.
Channels noise(int32_t frames, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    Channels block(2, std::vector<float>(static_cast<size_t>(frames)));
    for (auto& ch : block)
        for (float& v : ch) v = dist(rng);
    return block;
}

// RMS over samples from index `from` to the end, accumulated in double.
double rms(const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}
}  // namespace

class EveryNode : public ::testing::TestWithParam<NodeCase> {};

TEST_P(EveryNode, IsTheNodeTheChainBuildsForItsSlot)
{
    const std::unique_ptr<IAudioNode> mine = GetParam().make();
    const std::unique_ptr<IAudioNode> built = makeChainNode(GetParam().slot);
    ASSERT_NE(built, nullptr);
    EXPECT_STREQ(built->name(), GetParam().displayName);
    // typeid of a dereferenced polymorphic pointer gives its dynamic type, so the chain must build
    // exactly this class and not merely any node with the same name.
    EXPECT_EQ(typeid(*built), typeid(*mine));
    EXPECT_FALSE(built->hasSpilloverTail());
    EXPECT_FALSE(built->processesWhileBypassed());
}

TEST_P(EveryNode, IgnoresNonFiniteValuesAndUnknownParameters)
{
    const std::unique_ptr<IAudioNode> plain = build(GetParam());
    const std::unique_ptr<IAudioNode> poked = build(GetParam());
    // NaN and both infinities are sent to every index from -1 to 20, known or not; afterwards the
    // output must match the untouched twin bit for bit.
    for (int32_t param = -1; param <= 20; ++param) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()})
            poked->setParameter(param, bad);
    }
    poked->setParameter(99, 0.25f);
    poked->setParameter(-7, 0.25f);
    // The wah gets 14; every other node gets 30.
    poked->setParameter(GetParam().slot == kSlotWah ? 14 : 30, 0.25f);  // one past the wah's last row

    Channels a = noise(24000, 1);
    Channels b = a;
    AudioThreadScope scope;
    processInBlocks(*plain, a);
    processInBlocks(*poked, b);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(a, b);
}

TEST_P(EveryNode, RecoversFromASingleNanInputSample)
{
    const std::unique_ptr<IAudioNode> hit = build(GetParam());
    const std::unique_ptr<IAudioNode> twin = build(GetParam());
    Channels a = noise(96000, 2);
    Channels b = a;
    // A NaN on the left and an infinity on the right at the same instant.
    a[0][1000] = std::numeric_limits<float>::quiet_NaN();
    a[1][1000] = std::numeric_limits<float>::infinity();
    AudioThreadScope scope;
    processInBlocks(*hit, a);
    processInBlocks(*twin, b);
    EXPECT_EQ(scope.allocations(), 0);
    for (size_t ch = 0; ch < 2; ++ch) {
        // Output must be finite again from 4800 samples (100 ms) after the bad sample onward.
        for (size_t i = 1000 + 4800; i < a[ch].size(); ++i) ASSERT_TRUE(std::isfinite(a[ch][i])) << i;
        // Over the second half, the level must match the clean twin within 0.5 dB, so the node
        // must not stay muted or be knocked off its normal behaviour.
        EXPECT_NEAR(toDb(rms(a[ch], 48000)), toDb(rms(b[ch], 48000)), 0.5) << "channel " << ch;
    }
}

// A decaying tail (cut to exact zero once it is far below hearing, as the chain
// upstream delivers it) must end in exact zeros, never in denormals.
TEST_P(EveryNode, DecayingTailEndsInExactSilenceWithoutDenormals)
{
    const std::unique_ptr<IAudioNode> node = build(GetParam());
    Channels tail = noise(48000 * 4, 3, 1.0f);
    for (auto& ch : tail) {
        for (size_t i = 0; i < ch.size(); ++i) {
            // The envelope reaches 1e-20 near sample 2400·ln(1e20) ≈ 110500, about 2.3 s, so the
            // last 1.7 s of the 4 s input are exact zeros.
            const double envelope = std::exp(-static_cast<double>(i) / 2400.0);  // 50 ms
            ch[i] = envelope > 1e-20 ? static_cast<float>(ch[i] * envelope) : 0.0f;
        }
    }
    AudioThreadScope scope;
    processInBlocks(*node, tail);
    EXPECT_EQ(scope.allocations(), 0);
    for (const auto& ch : tail) {
        EXPECT_FALSE(hasSubnormal(ch));
        EXPECT_EQ(ch.back(), 0.0f);
        // The last 48000 samples, one second, must sum to exactly zero.
        EXPECT_EQ(rms(ch, ch.size() - 48000), 0.0);
    }
}

// The compressor appears three times, once per detector mode, and the wah appears twice, manual
// and auto; each case must still pass the slot and name checks.
INSTANTIATE_TEST_SUITE_P(
    Nodes, EveryNode,
    ::testing::Values(
        NodeCase{"InputGain", "InputGain", kSlotInputGain, maker<nodes::InputGainNode>(), {{0, 6.0f}}},
        NodeCase{"NoiseGate", "NoiseGate", kSlotNoiseGate, maker<nodes::NoiseGateNode>(), {{0, -30.0f}, {1, 0.1f}}},
        NodeCase{"CompressorPeak", "Compressor", kSlotCompressor, maker<nodes::CompressorNode>(), {{1, 8.0f}, {4, 6.0f}}},
        NodeCase{"CompressorRms", "Compressor", kSlotCompressor, maker<nodes::CompressorNode>(), {{5, 1.0f}, {1, 8.0f}}},
        NodeCase{"CompressorFastPeak", "Compressor", kSlotCompressor, maker<nodes::CompressorNode>(), {{5, 2.0f}}},
        NodeCase{"Eq", "EQ3Band", kSlotEq, maker<nodes::EqNode>(), {{0, 12.0f}, {1, -6.0f}, {2, 9.0f}}},
        NodeCase{"Wah", "Wah", kSlotWah, maker<nodes::WahNode>(), {{0, 0.0f}, {4, 16.0f}, {8, 0.5f}}},
        NodeCase{"WahAuto", "Wah", kSlotWah, maker<nodes::WahNode>(), {{1, 1.0f}, {4, 12.0f}, {9, 0.5f}}},
        NodeCase{"Phaser", "Phaser", kSlotPhaser, maker<nodes::PhaserNode>(), {{4, 0.9f}, {6, 8.0f}, {8, 1.0f}}}),
    [](const auto& info) { return std::string(info.param.name); });
