/*
 * Checks a FeedbackSuppressor by feeding it 512-sample mono hops at 48 kHz and reading its notch,
 * gain and mute state between hops. Tone produces a sine whose phase carries across hops and whose
 * level is set per hop. Pedal prepares one suppressor and processes each hop in place, failing the
 * test if that call allocates. The tests cover four behaviours: a rising tone earns a notch, a
 * held tone deepens it and then ducks and mutes the output, the notch cuts only its own frequency,
 * and notches expire while broadband noise never earns one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "allocation_guard.h"
#include "platform/feedback_suppressor.h"

using quillo::dsp::platform::FeedbackSuppressor;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kHop = 512;
constexpr double kPi = 3.14159265358979323846;

// A sine whose level (mean square, dBFS) is set per hop.
class Tone {
public:
    explicit Tone(double hz) : m_step(2.0 * kPi * hz / kRate) {}
    std::vector<float> hop(double levelDb)
    {
        // A sine of peak A has mean square A²/2, so a peak of sqrt(2)·10^(dB/20) makes the mean
        // square 10^(dB/10). For example, −10 dB gives a peak of about 0.447 and an RMS of 0.316.
        const double amplitude = std::sqrt(2.0) * std::pow(10.0, levelDb / 20.0);
        std::vector<float> x(kHop);
        for (float& s : x) {
            s = static_cast<float>(amplitude * std::sin(m_phase));
            // The phase is never reset, so consecutive hops join without a step that would spread
            // energy across the spectrum.
            m_phase += m_step;
        }
        return x;
    }

private:
    double m_step;
    double m_phase = 0.0;
};

struct Pedal {
    // prepare(kRate) runs before any process call, so each test starts from a freshly prepared
    // suppressor.
    Pedal() : suppressor(std::make_unique<FeedbackSuppressor>()) { suppressor->prepare(kRate); }
    // Processes one hop of mono signal; returns the output.
    std::vector<float> feed(std::vector<float> x)
    {
        quillo::test::AudioThreadScope scope;
        // Input and output are the same buffer, so the returned vector holds the processed hop.
        suppressor->process(x.data(), x.data(), kHop);
        EXPECT_EQ(scope.allocations(), 0);
        return x;
    }
    std::unique_ptr<FeedbackSuppressor> suppressor;
};

TEST(FeedbackSuppressor, RisingToneIsNotchedWhenTheTrackHoldsTwentyEightFrames)
{
    Pedal run;
    Tone tone(1000.0);
    int32_t trackBefore = -1;
    // The loop stops on the first hop after which a notch exists, or after 60 hops. trackBefore
    // keeps the track length read just before the hop that fired. The level ramps from −44 dB
    // upward by 1 dB per hop.
    for (int hop = 0; hop < 60 && run.suppressor->notchCount() == 0; ++hop) {
        trackBefore = run.suppressor->trackLength();
        run.feed(tone.hop(-44.0 + hop));  // one dB louder every analysis
    }
    ASSERT_EQ(run.suppressor->notchCount(), 1);
    EXPECT_EQ(trackBefore, 27);  // the 28th tracked frame fired
    EXPECT_NEAR(run.suppressor->notchFrequency(0), 1000.0f, 10.0f);
    // A first detection gives a −24 dB notch.
    EXPECT_EQ(run.suppressor->notchDepthDb(0), -24.0f);
    EXPECT_FALSE(run.suppressor->muted());
}

TEST(FeedbackSuppressor, DeepensToMinus48DucksAndMutesOnTheThirdDetection)
{
    Pedal run;
    Tone tone(1000.0);
    for (int hop = 0; run.suppressor->notchCount() == 0 && hop < 60; ++hop) run.feed(tone.hop(-44.0 + hop));
    ASSERT_EQ(run.suppressor->notchCount(), 1);

    // A loud steady tone at the same pitch: rule 3 fires after 800 ms (75 frames).
    int hops = 0;
    // Each hop is 512/48000 s, about 10.7 ms, so 75 hops is exactly 800 ms. The 75..78 window
    // below allows for a few hops of detection lag.
    while (run.suppressor->notchDepthDb(0) > -36.0f && hops < 200) {
        run.feed(tone.hop(-10.0));
        ++hops;
    }
    EXPECT_GE(hops, 75);
    EXPECT_LE(hops, 78);
    EXPECT_EQ(run.suppressor->notchDepthDb(0), -36.0f);
    for (int i = 0; i < 20; ++i) run.feed(tone.hop(-10.0));
    EXPECT_NEAR(run.suppressor->currentGain(), 0.1f, 0.01f);  // ducked by 20 dB

    // hops keeps counting from the deepening loop, so the 400 cap covers both phases.
    while (!run.suppressor->muted() && hops < 400) {
        run.feed(tone.hop(-10.0));
        ++hops;
    }
    ASSERT_TRUE(run.suppressor->muted());  // three detections within 10 s
    EXPECT_EQ(run.suppressor->notchDepthDb(0), -48.0f);
    // Repeated detections at the same pitch deepen the existing notch instead of adding a second
    // one.
    EXPECT_EQ(run.suppressor->notchCount(), 1);

    const std::vector<float> silence(kHop, 0.0f);
    // 3·48000/512 truncates to 281 hops, about 3 s of silence, while the mute still holds. The
    // next loop adds 375 hops, about 4 s more.
    for (int i = 0; i < 3 * kRate / kHop; ++i) run.feed(silence);
    EXPECT_LT(run.suppressor->currentGain(), 0.01f);
    for (int i = 0; i < 4 * kRate / kHop; ++i) run.feed(silence);
    EXPECT_GT(run.suppressor->currentGain(), 0.98f);  // back over about half a second
}

TEST(FeedbackSuppressor, NotchCutsItsFrequencyAndLetsOthersPass)
{
    Pedal run;
    Tone tone(1000.0);
    for (int hop = 0; run.suppressor->notchCount() == 0 && hop < 60; ++hop) run.feed(tone.hop(-44.0 + hop));
    ASSERT_EQ(run.suppressor->notchCount(), 1);
    auto rms = [](const std::vector<float>& x) {
        double sum = 0.0;
        for (float s : x) sum += double(s) * s;
        return std::sqrt(sum / x.size());
    };
    // Quiet enough to stay untracked: the notch alone shapes the output.
    Tone same(run.suppressor->notchFrequency(0));
    Tone other(3000.0);
    std::vector<float> outSame, outOther;
    // Twenty hops let the filter settle, and only the last hop's output is kept for measuring.
    for (int i = 0; i < 20; ++i) outSame = run.feed(same.hop(-50.0));
    for (int i = 0; i < 20; ++i) outOther = run.feed(other.hop(-50.0));
    // Tone sets the mean square, so a −50 dB tone has an RMS of exactly 10^(−50/20), about
    // 0.00316.
    const double reference = std::pow(10.0, -50.0 / 20.0);
    EXPECT_NEAR(20.0 * std::log10(rms(outSame) / reference), -24.0, 1.5);
    EXPECT_NEAR(20.0 * std::log10(rms(outOther) / reference), 0.0, 0.2);
}

TEST(FeedbackSuppressor, BroadbandAndQuietSoundIsNeverNotchedAndNotchesExpire)
{
    Pedal run;
    uint32_t seed = 1;
    std::vector<float> noise(kHop);
    // 10·48000/512 truncates to 937 hops, about 10 s of noise.
    for (int i = 0; i < 10 * kRate / kHop; ++i) {
        for (float& s : noise) {
            // A linear congruential step from a fixed seed keeps the noise the same on every run.
            // seed>>8 keeps 24 bits, dividing by 2^24 maps them into [0,1), and the result becomes
            // a uniform value in ±0.15.
            seed = seed * 1664525u + 1013904223u;
            s = 0.3f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
        }
        run.feed(noise);
    }
    EXPECT_EQ(run.suppressor->notchCount(), 0);

    Tone tone(2000.0);
    for (int hop = 0; run.suppressor->notchCount() == 0 && hop < 60; ++hop) run.feed(tone.hop(-44.0 + hop));
    ASSERT_EQ(run.suppressor->notchCount(), 1);
    const std::vector<float> silence(kHop, 0.0f);
    // 2718 hops (about 29 s) leave the notch in place, and 187 more (about 31 s in all) remove it,
    // bracketing the expiry time.
    for (int i = 0; i < 29 * kRate / kHop; ++i) run.feed(silence);
    EXPECT_EQ(run.suppressor->notchCount(), 1);
    for (int i = 0; i < 2 * kRate / kHop; ++i) run.feed(silence);
    EXPECT_EQ(run.suppressor->notchCount(), 0);  // 30 s without being hit again
}

}  // namespace
