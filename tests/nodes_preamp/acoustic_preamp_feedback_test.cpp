// The automatic anti-feedback notches, driven by steady tones on channel 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "allocation_guard.h"
#include "dsp/nodes/acoustic_preamp_node.h"
#include "preamp_reference.h"

using quillo::dsp::ProcessSpec;
using quillo::dsp::nodes::AcousticPreampNode;
using namespace quillo::test;

namespace {
constexpr size_t kWindow = 2880;   // the detector's window at 48 kHz
constexpr size_t kTenMs = 480;

// The same input through a preamp with the detector and one without; the ratio
// of their outputs is what the automatic notches take away.
struct DetectorRig {
    explicit DetectorRig(float sensitivity)
    {
        detecting.setParameter(AcousticPreampNode::kAntiFeedback, sensitivity);
        detecting.prepare(ProcessSpec{kRate, 128, 2});
        reference.prepare(ProcessSpec{kRate, 128, 2});
    }
    void run(const std::vector<float>& in)
    {
        Channels a{in, in};
        Channels b{in, in};
        {
            AudioThreadScope scope;
            processInBlocks(detecting, a);
            EXPECT_EQ(scope.allocations(), 0);
        }
        processInBlocks(reference, b);
        out.insert(out.end(), a[0].begin(), a[0].end());
        ref.insert(ref.end(), b[0].begin(), b[0].end());
    }
    // What the notches take from hz over [from, from + count), in dB.
    double cutDb(double hz, size_t from, size_t count = kTenMs) const
    {
        return toDb(amplitudeAt(out, hz, from, count) / amplitudeAt(ref, hz, from, count));
    }
    AcousticPreampNode detecting;
    AcousticPreampNode reference;
    std::vector<float> out, ref;
};

std::vector<float> tones(std::initializer_list<double> hz, size_t frames, float amplitude)
{
    std::vector<float> sum(frames, 0.0f);
    for (double f : hz) {
        const std::vector<float> s = sine(f, static_cast<int32_t>(frames), amplitude);
        for (size_t i = 0; i < frames; ++i) sum[i] += s[i];
    }
    return sum;
}

struct DetectionCase {
    const char* name;
    float sensitivity;
    size_t detectedAt;   // the end of the window that declares feedback
};

class FeedbackDetection : public ::testing::TestWithParam<DetectionCase> {};

// One window estimates the tone, then stable windows must add up to
// (0.45 - 0.3 × sensitivity) s; the notch then deepens at 150 dB/s to -15 dB.
TEST_P(FeedbackDetection, DeclaresASteadyToneAndNotchesIt)
{
    const DetectionCase& c = GetParam();
    DetectorRig rig(c.sensitivity);
    rig.run(sine(1000, 48000, 0.5f));
    size_t firstChange = rig.out.size();
    for (size_t i = 0; i < rig.out.size(); ++i) {
        if (rig.out[i] != rig.ref[i]) {
            firstChange = i;
            break;
        }
    }
    // The block that ends the declaring window already carries the first cut.
    EXPECT_GE(firstChange, (c.detectedAt - 1) / 128 * 128);
    EXPECT_LT(firstChange, c.detectedAt);
    EXPECT_NEAR(rig.cutDb(1000, c.detectedAt + 2400 - kTenMs / 2), -7.5, 0.75);   // 50 ms on: halfway
    EXPECT_NEAR(rig.cutDb(1000, c.detectedAt + 6000), -15.0, 0.3);              // from 0.1 s on: full depth
}

INSTANTIATE_TEST_SUITE_P(Sensitivities, FeedbackDetection,
                         ::testing::Values(DetectionCase{"Full", 1.0f, 4 * kWindow},
                                           DetectionCase{"Half", 0.5f, 6 * kWindow}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FeedbackDetection, SensitivityZeroNeverNotches)
{
    DetectorRig rig(0.0f);
    rig.run(sine(1000, 48000, 0.5f));
    EXPECT_EQ(rig.out, rig.ref);
}

// A quiet tone is too weak to be taken for feedback; it shows the notch holding
// for 2 s after the last detection and then recovering at 7.5 dB/s.
TEST(FeedbackDetection, HoldsTwoSecondsThenRecovers)
{
    DetectorRig rig(1.0f);
    const size_t loudEnd = 20 * kWindow;  // the last detection ends here
    rig.run(sine(1000, static_cast<int32_t>(loudEnd), 0.5f));
    const std::vector<float> quiet = sine(1000, 48000 * 5, 0.001f);
    // Continue the tone's phase: 1000 Hz has a whole number of periods in loudEnd.
    rig.run(quiet);
    struct Point { double seconds, cutDb; };
    for (const Point p : {Point{1.0, -15.0}, Point{1.9, -15.0}, Point{2.5, -11.25}, Point{3.0, -7.5}, Point{3.5, -3.75},
                          Point{4.5, 0.0}}) {
        const auto at = loudEnd + static_cast<size_t>(p.seconds * kRate) - kTenMs / 2;
        EXPECT_NEAR(rig.cutDb(1000, at), p.cutDb, 0.4) << p.seconds << " s after the last detection";
    }
}

// Two howls take both notches; a third replaces the one whose hold ends first.
TEST(FeedbackDetection, AThirdToneReplacesTheOlderNotch)
{
    DetectorRig rig(1.0f);
    const size_t segment = 8 * kWindow;
    for (double hz : {1000.0, 1500.0, 2200.0}) rig.run(sine(hz, static_cast<int32_t>(segment), 0.5f));
    const size_t probeFrom = rig.out.size();
    rig.run(tones({1000, 1500, 2200}, 24000, 0.001f));
    const size_t at = probeFrom + 19200;
    EXPECT_NEAR(rig.cutDb(1000, at, 4800), 0.0, 0.2);
    EXPECT_NEAR(rig.cutDb(1500, at, 4800), -15.0, 0.5);
    EXPECT_NEAR(rig.cutDb(2200, at, 4800), -15.0, 0.5);
}

// A tone that moves by less than 3 % keeps its notch instead of taking the second.
TEST(FeedbackDetection, ANearbyToneReusesItsNotch)
{
    DetectorRig rig(1.0f);
    const size_t segment = 8 * kWindow;
    rig.run(sine(1000, static_cast<int32_t>(segment), 0.5f));
    rig.run(sine(1020, static_cast<int32_t>(segment), 0.5f));
    rig.run(sine(1500, static_cast<int32_t>(segment), 0.5f));
    const size_t probeFrom = rig.out.size();
    rig.run(tones({1000, 1500}, 24000, 0.001f));
    // Had 1020 Hz taken the second notch, 1500 Hz would have replaced the 1000 Hz one.
    EXPECT_LT(rig.cutDb(1000, probeFrom + 19200, 4800), -10.0);
    EXPECT_NEAR(rig.cutDb(1500, probeFrom + 19200, 4800), -15.0, 0.5);
}

}  // namespace
