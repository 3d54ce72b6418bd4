#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp/nodes/rack80_node.h"
#include "dsp/nodes/rack80_presets.h"
#include "node_rig.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::buildRack80Presets;
using quillo::dsp::nodes::Rack80Node;
using quillo::dsp::nodes::Rack80ParameterBlock;
using namespace quillo::test;

namespace {

const ProcessSpec kSpec{48000.0, 128, 2};

void prepareWith(Rack80Node& node, const Rack80ParameterBlock& block)
{
    node.setParameterBlock(block, false);
    node.prepare(kSpec);
}

// Only what the tests set: taps silent, no reverb, the network heard at full level.
Rack80ParameterBlock bareBlock()
{
    Rack80ParameterBlock block;
    block.delayMix = 1.0f;
    return block;
}

// The tap's echo of a unit impulse: its sum (the table's rows each sum to 1, so
// this is the tap's gain whatever the fraction) and its centre of mass.
struct Echo { double sum, centre; };
Echo echoAround(const std::vector<float>& x, double position)
{
    const auto from = static_cast<size_t>(position) - 10, to = static_cast<size_t>(position) + 11;
    double s = 0.0, moment = 0.0;
    for (size_t i = from; i < to; ++i) {
        s += x[i];
        moment += static_cast<double>(i) * x[i];
    }
    return {s, s != 0.0 ? moment / s : 0.0};
}

// Tap 0 reads the left line and is heard on the right only, where no dry signal
// is added; the left input is a slow ramp. The right output is then the ramp as
// it was `delay` samples ago, and n - output / slope measures the delay at n.
constexpr double kSlope = 1e-3;

Rack80ParameterBlock rampReader(float timeMs, float beats)
{
    Rack80ParameterBlock block = bareBlock();
    block.inputRightDb = -96.0f;
    block.taps[0].levelDb = 0.0f;
    block.taps[0].pan = 50.0f;
    block.taps[0].timeMs = timeMs;
    block.taps[0].beats = beats;
    return block;
}

std::vector<double> measuredDelay(const Rack80ParameterBlock& before, const Rack80ParameterBlock& after,
                                  bool jumpOnly, size_t changeAt, size_t length)
{
    Rack80Node node;
    prepareWith(node, before);
    Channels io(2, std::vector<float>(length, 0.0f));
    for (size_t i = 0; i < length; ++i) io[0][i] = static_cast<float>(kSlope * static_cast<double>(i));
    runBlocks(node, io, 64, [&](size_t start) {
        if (start == changeAt) node.setParameterBlock(after, jumpOnly);
    });
    std::vector<double> delay(length);
    for (size_t i = 0; i < length; ++i) delay[i] = static_cast<double>(i) - io[1][i] / kSlope;
    return delay;
}

size_t samplesBetween(const std::vector<double>& delay, size_t from, size_t to, double a, double b)
{
    size_t n = 0;
    for (size_t i = from; i < to; ++i)
        if (std::fabs(delay[i] - a) > 0.1 && std::fabs(delay[i] - b) > 0.1) ++n;
    return n;
}

}  // namespace

TEST(Rack80Node, SilentTapsLeaveTheSignalBitExactOnOneAndTwoChannels)
{
    Rack80Node node;
    prepareWith(node, Rack80ParameterBlock{});
    Channels stereo{noise(20000, 0.5f, 1), noise(20000, 0.5f, 2)};
    const Channels stereoIn = stereo;
    runBlocks(node, stereo, 100);
    EXPECT_EQ(stereo, stereoIn);

    Channels mono{noise(20000, 0.5f, 3)};
    const Channels monoIn = mono;
    runBlocks(node, mono, 128);
    EXPECT_EQ(mono, monoIn);
}

TEST(Rack80Node, AnImpulseComesBackFromEachTapAtItsTimeLevelAndPan)
{
    struct Tap { float timeMs, levelDb, pan; bool invert; double position; float left, right; };
    // Pan gains: sqrt2 cos and sqrt2 sin of (pan + 50) / 100 * pi / 2, at most 1.
    const Tap taps[6] = {
        {50.0f, 0.0f, -50.0f, false, 2400.0, 1.0f, 0.0f},
        {120.51f, -6.0f, 0.0f, false, 120.51 * 48.0, 1.0f, 1.0f},
        {200.0f, -12.0f, 50.0f, true, 9600.0, 0.0f, 1.0f},
        {80.0f, -3.0f, -50.0f, false, 3840.0, 1.0f, 0.0f},
        {150.26f, 0.0f, 20.0f, false, 150.26 * 48.0, 0.6420395f, 1.0f},
        {260.0f, -20.0f, 50.0f, false, 12480.0, 0.0f, 1.0f},
    };
    Rack80ParameterBlock block = bareBlock();
    for (size_t k = 0; k < 6; ++k) {
        block.taps[k].timeMs = taps[k].timeMs;
        block.taps[k].levelDb = taps[k].levelDb;
        block.taps[k].pan = taps[k].pan;
        block.taps[k].invert = taps[k].invert;
    }
    Rack80Node node;
    prepareWith(node, block);
    Channels io{impulse(14000), impulse(14000)};
    runBlocks(node, io);

    std::vector<bool> inWindow(14000, false);
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Tap& t = taps[k];
        const double gain = std::pow(10.0, t.levelDb / 20.0) * (t.invert ? -1.0 : 1.0);
        const Echo left = echoAround(io[0], t.position);
        const Echo right = echoAround(io[1], t.position);
        EXPECT_NEAR(left.sum, gain * t.left, 1e-5);
        EXPECT_NEAR(right.sum, gain * t.right, 1e-5);
        EXPECT_NEAR((t.left > 0.0f ? left : right).centre, t.position, 0.05);
        for (size_t i = static_cast<size_t>(t.position) - 10; i < static_cast<size_t>(t.position) + 11; ++i)
            inWindow[i] = true;
    }
    for (size_t i = 1; i < 14000; ++i)
        if (!inWindow[i]) ASSERT_TRUE(io[0][i] == 0.0f && io[1][i] == 0.0f) << i;
}

TEST(Rack80Node, TheModulationWaveformSetsWhereAStillTapSits)
{
    // With a rate of 0 the phase stays at the tap's offset, so each waveform holds
    // one value w and the tap sits at its time + depth × (1 + w).
    struct Case { int32_t waveform; float phase; double extraSamples; };
    const Case cases[] = {
        {9, 0.0f, 48.0},     // no waveform: time plus the depth
        {0, 0.25f, 96.0},    // sine at its peak
        {0, 0.75f, 0.0},     // sine at its trough
        {1, 0.0f, 96.0},     // cosine
        {2, 0.6f, 0.0},      // square, second half
        {5, 0.25f, 48.0},    // triangle crossing 0
        {4, 0.3f, 96.0},     // pulse, inside its width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveform " << c.waveform << " phase " << c.phase);
        Rack80ParameterBlock block = bareBlock();
        block.lfoWaveform = c.waveform;
        block.taps[0].timeMs = 50.0f;
        block.taps[0].levelDb = 0.0f;
        block.taps[0].pan = -50.0f;
        block.taps[0].modDepthMs = 1.0f;
        block.taps[0].lfoPhase = c.phase;
        Rack80Node node;
        prepareWith(node, block);
        Channels io{impulse(9000, 4800), impulse(9000, 4800)};  // after the smoothing has settled
        runBlocks(node, io);
        const Echo echo = echoAround(io[0], 4800.0 + 2400.0 + c.extraSamples);
        EXPECT_NEAR(echo.sum, 1.0, 1e-4);
        EXPECT_NEAR(echo.centre, 4800.0 + 2400.0 + c.extraSamples, 0.05);
    }
}

TEST(Rack80Node, PingPongEchoesAlternateSidesFromTheLeftInputOnly)
{
    const auto presets = buildRack80Presets();
    Rack80Node node;
    prepareWith(node, presets[7].params);
    Channels io{impulse(40000), impulse(40000, 100)};  // the right input is not heard
    runBlocks(node, io);
    for (int32_t repeat = 1; repeat <= 3; ++repeat) {
        SCOPED_TRACE(repeat);
        const size_t at = static_cast<size_t>(repeat) * 12000;  // half a beat at 120 BPM
        const double left = energy(io[0], at - 200, at + 200);
        const double right = energy(io[1], at - 200, at + 200);
        const bool onLeft = repeat % 2 == 1;
        EXPECT_GT(onLeft ? left : right, 1e-4);
        EXPECT_LT(onLeft ? right : left, 1e-12);
    }
    EXPECT_EQ(energy(io[1], 101, 12000 - 200), 0.0);
}

TEST(Rack80Node, AOneChannelBlockFeedsChannelZeroToBothInputs)
{
    // Pan Delay hears the right input only: on one channel that is channel 0. Its
    // 768 ms tap is panned left and comes back; its 376 ms tap is panned right and
    // has no channel to land on.
    const auto presets = buildRack80Presets();
    Rack80Node node;
    prepareWith(node, presets[1].params);
    Channels io{impulse(40000)};
    runBlocks(node, io);
    const double expected = 0.45 * std::pow(10.0, -9.0 / 20.0);
    EXPECT_NEAR(echoAround(io[0], 36864.0).sum, expected, 1e-5);
    EXPECT_EQ(energy(io[0], 1, 36864 - 10), 0.0);

    // With two channels, a left-only input is not heard at all.
    Rack80Node stereo;
    prepareWith(stereo, presets[1].params);
    Channels pair{noise(40000), std::vector<float>(40000, 0.0f)};
    const Channels in = pair;
    runBlocks(stereo, pair);
    EXPECT_EQ(pair, in);
}

TEST(Rack80Node, AChangedTimeCrossfadesOverTwelveMilliseconds)
{
    const size_t change = 38400;
    const std::vector<double> d = measuredDelay(rampReader(100, 0), rampReader(200, 0), true, change, 48000);
    for (size_t i = 10000; i < change; ++i) ASSERT_NEAR(d[i], 4800.0, 0.1) << i;
    EXPECT_EQ(samplesBetween(d, change, 48000, 4800.0, 9600.0), 575u);  // 576 steps, the last one at the new time
    for (size_t k = 0; k < 575; ++k) ASSERT_NEAR(d[change + k], 4800.0 + 4800.0 * (k + 1) / 576.0, 0.2) << k;
    for (size_t i = change + 575; i < 48000; ++i) ASSERT_NEAR(d[i], 9600.0, 0.1) << i;
}

TEST(Rack80Node, ATempoChangeGlidesWithinTheSpeedLimitOrJumps)
{
    Rack80ParameterBlock slow = rampReader(0, 1), fast = rampReader(0, 1);
    fast.bpm = 125.0f;  // 24000 -> 23040 samples: 20 ms, within the 1365 ms jump threshold
    const size_t change = 38400, length = 96000;
    {
        SCOPED_TRACE("glide");
        const std::vector<double> d = measuredDelay(slow, fast, false, change, length);
        const double limit = 0.0015 * std::sqrt(1000.0 / 3.0);  // 0.0274 samples per sample at 50 %
        for (size_t i = change; i + 64 < length; i += 64) ASSERT_LE(std::fabs(d[i + 64] - d[i]), 64 * limit + 0.05) << i;
        size_t arrived = change;
        while (arrived < length && std::fabs(d[arrived] - 23040.0) > 1.0) ++arrived;
        EXPECT_GT(arrived - change, static_cast<size_t>(959.0 / limit));  // never faster than the limit
        for (size_t i = length - 4800; i < length; ++i) ASSERT_NEAR(d[i], 23040.0, 0.05) << i;
    }
    {
        SCOPED_TRACE("glide off: the same change crossfades");
        const std::vector<double> d = measuredDelay(slow, fast, true, change, length);
        EXPECT_EQ(samplesBetween(d, change, length, 24000.0, 23040.0), 575u);
    }
    {
        SCOPED_TRACE("a change beyond the jump threshold crossfades although gliding");
        Rack80ParameterBlock from = rampReader(0, 2), to = rampReader(0, 2);
        to.bpm = 40.0f;  // 1 s -> 3 s
        const size_t late = 148800;
        const std::vector<double> d = measuredDelay(from, to, false, late, late + 4800);
        EXPECT_EQ(samplesBetween(d, late, late + 4800, 48000.0, 144000.0), 575u);
        EXPECT_NEAR(d[late + 4000], 144000.0, 0.1);
    }
}

TEST(Rack80Node, ClearSilencesTheRepeatsAndTheReverbAtOnce)
{
    Rack80ParameterBlock block = bareBlock();
    block.taps[0].timeMs = 100.0f;
    block.taps[0].levelDb = 0.0f;
    block.taps[0].feedbackPercent = 90.0f;
    block.reverbOn = true;
    Rack80Node node;
    prepareWith(node, block);
    const size_t clearAt = 128 * 206, again = 33600;
    std::vector<float> in = impulse(48000);
    in[again] = 1.0f;
    Channels io{in, in};
    runBlocks(node, io, 128, [&](size_t start) {
        if (start == clearAt) node.clearEchoes();
    });
    EXPECT_GT(energy(io[0], clearAt - 4800, clearAt), 0.1);  // still repeating before
    EXPECT_EQ(energy(io[0], clearAt, again) + energy(io[1], clearAt, again), 0.0);
    EXPECT_GT(std::fabs(io[0][again + 4800]), 0.5f);          // new input echoes at once
}

TEST(Rack80Node, ABadInputSampleIsPassedOnButNeverPoisonsTheRack)
{
    const auto presets = buildRack80Presets();
    Rack80Node node;
    prepareWith(node, presets[14].params);
    Channels io{noise(96000), noise(96000, 0.5f, 9)};
    io[0][1000] = std::numeric_limits<float>::quiet_NaN();
    io[1][2000] = std::numeric_limits<float>::infinity();
    runBlocks(node, io);
    EXPECT_TRUE(std::isnan(io[0][1000]));
    EXPECT_EQ(io[1][2000], std::numeric_limits<float>::infinity());
    io[0][1000] = io[1][2000] = 0.0f;
    for (const auto& channel : io)
        for (size_t i = 0; i < channel.size(); ++i) ASSERT_TRUE(std::isfinite(channel[i])) << i;
    EXPECT_GT(energy(io[0], 90000, 96000), 1.0);
}

TEST(Rack80Node, ALoudInputDucksTheRepeatsByTheDepth)
{
    // A 0.5 amplitude sine holds the envelope near -6 dB, well past -40 + 12 dB:
    // the full 12 dB of ducking applies.
    const auto wetRms = [](float duckDepthDb) {
        Rack80ParameterBlock block = bareBlock();
        block.taps[0].timeMs = 10.0f;
        block.taps[0].levelDb = 0.0f;
        block.duckDepthDb = duckDepthDb;
        Rack80Node node;
        prepareWith(node, block);
        std::vector<float> sine(48000);
        for (size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        Channels io{sine, sine};
        runBlocks(node, io);
        double e = 0.0;
        for (size_t i = 33600; i < 48000; ++i) e += std::pow(io[0][i] - sine[i], 2.0);
        return std::sqrt(e / 14400.0);
    };
    EXPECT_NEAR(wetRms(12.0f) / wetRms(0.0f), std::pow(10.0, -12.0 / 20.0), 0.01);
}

TEST(Rack80Node, LoFiDithersSilenceToSingleSteps)
{
    const auto presets = buildRack80Presets();
    Rack80Node node;
    prepareWith(node, presets[4].params);
    Channels io(2, std::vector<float>(48000, 0.0f));
    runBlocks(node, io);
    const float step = 1.0f / 131072.0f;
    size_t nonZero = 0;
    for (const auto& channel : io)
        for (const float v : channel) {
            ASSERT_TRUE(v == 0.0f || v == step || v == -step) << v;
            nonZero += v != 0.0f ? 1 : 0;
        }
    EXPECT_GT(nonZero, 1000u);
}
