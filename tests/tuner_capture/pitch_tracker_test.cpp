/*
 * Checks the tuner's pitch tracker against generated signals: pure sines and harmonic plucks, each
 * one tracker window long. The signals are fed in 128-sample blocks under an allocation guard that
 * must count no allocations. A parameterised suite reads every semitone from E2 to C6, and a set
 * of detuned notes, at 48 kHz and 44.1 kHz, and expects note, octave and cents within one cent.
 * Other tests expect no valid reading from silent, quiet, too-low or noisy input, analysis only on
 * full non-overlapping windows, prepare clearing only the valid flag and any partial window, and a
 * bad rate read as 48 kHz.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "allocation_guard.h"
#include "pitch_tracker.h"

using quillo::dsp::PitchTracker;
using quillo::dsp::TunerReading;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Every test signal is exactly this long, so one feed completes one analysis window.
constexpr int32_t kWindow = PitchTracker::kWindowSize;

// Equal temperament from MIDI 69 at 440 Hz: midi 40 gives 440 · 2^(-29/12) ≈ 82.41 Hz, and
// fractional values shift by cents.
double midiToHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

std::vector<float> sine(double hz, double amplitude, double sampleRate, int32_t frames)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / sampleRate + 0.3));
    return x;
}

// A plucked string made of harmonics: amplitude 1/h, higher harmonics dying
// faster, fixed phases, peak 0.5. Its fundamental is exactly `hz`.
std::vector<float> pluck(double hz, double sampleRate, int32_t frames)
{
    std::vector<double> y(static_cast<size_t>(frames), 0.0);
    // At most 12 harmonics, and none at or above 0.45 of the rate: at 48 kHz the limit is 21.6
    // kHz, so even C6 (about 1046.5 Hz) keeps all 12.
    for (int h = 1; h <= 12 && h * hz < 0.45 * sampleRate; ++h) {
        const double phase = 0.7 * h * h;
        // Harmonic 1 decays at 2.3 per second and harmonic 12 at 11.1, so upper partials fade
        // faster across the window.
        const double decayPerSecond = 1.5 + 0.8 * h;
        for (int32_t i = 0; i < frames; ++i) {
            const double t = i / sampleRate;
            y[static_cast<size_t>(i)] += std::exp(-decayPerSecond * t) * std::sin(2.0 * kPi * h * hz * t + phase) / h;
        }
    }
    double peak = 0.0;
    for (double v : y) peak = std::max(peak, std::fabs(v));
    std::vector<float> x(y.size());
    // Dividing by the absolute peak scales the largest sample to exactly 0.5, the same amplitude
    // as the sines.
    for (size_t i = 0; i < y.size(); ++i) x[i] = static_cast<float>(0.5 * y[i] / peak);
    return x;
}

// Feeds the samples in engine-sized blocks with the allocation guard armed.
void feed(PitchTracker& tracker, const std::vector<float>& x)
{
    quillo::test::AudioThreadScope scope;
    // The last block is whatever remains: 1000 samples go in as seven blocks of 128 and one of
    // 104.
    for (size_t at = 0; at < x.size(); at += 128)
        tracker.push(x.data() + at, static_cast<int32_t>(std::min<size_t>(128, x.size() - at)));
    // The scope counts allocations while it lives, so any allocation inside push during these
    // calls fails the test.
    EXPECT_EQ(scope.allocations(), 0);
}

TunerReading analyse(double sampleRate, const std::vector<float>& window)
{
    PitchTracker tracker;
    tracker.prepare(sampleRate);
    feed(tracker, window);
    return tracker.reading();
}

struct PitchCase {
    const char* name;
    double sampleRate;
    bool plucked;
};

class TunerPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(TunerPitch, ReadsEveryNoteFromE2ToC6WithinOneCent)
{
    const PitchCase& c = GetParam();
    for (int midi = 40; midi <= 84; ++midi) {
        const double hz = midiToHz(midi);
        SCOPED_TRACE("midi " + std::to_string(midi));
        const auto x = c.plucked ? pluck(hz, c.sampleRate, kWindow) : sine(hz, 0.5, c.sampleRate, kWindow);
        const TunerReading r = analyse(c.sampleRate, x);
        ASSERT_TRUE(r.valid);
        // Note is the pitch class with C as 0, and octave follows the MIDI convention: midi 69
        // expects note 9 and octave 4.
        EXPECT_EQ(r.note, midi % 12);
        EXPECT_EQ(r.octave, midi / 12 - 1);
        EXPECT_NEAR(r.cents, 0.0, 1.0);
        // One cent in Hz is hz · (2^(1/1200) − 1), about 0.25 Hz at 440 Hz.
        EXPECT_NEAR(r.hz, hz, hz * (std::pow(2.0, 1.0 / 1200.0) - 1.0));
    }
}

TEST_P(TunerPitch, ReadsDetunedStringsWithinOneCentOfTheirOffset)
{
    const PitchCase& c = GetParam();
    struct Detuned { int midi; double cents; };
    for (const Detuned d : {Detuned{40, -30.0}, Detuned{45, 10.0}, Detuned{55, 45.0}, Detuned{64, -45.0},
                            Detuned{69, 10.0}, Detuned{72, -12.5}, Detuned{84, 25.0}}) {
        SCOPED_TRACE("midi " + std::to_string(d.midi) + " cents " + std::to_string(d.cents));
        // The offset is added in semitones: midi 69 plus 10 cents is 440 · 2^(0.1/12) ≈ 442.55 Hz.
        const double hz = midiToHz(d.midi + d.cents / 100.0);
        const auto x = c.plucked ? pluck(hz, c.sampleRate, kWindow) : sine(hz, 0.5, c.sampleRate, kWindow);
        const TunerReading r = analyse(c.sampleRate, x);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.note, d.midi % 12);
        EXPECT_EQ(r.octave, d.midi / 12 - 1);
        EXPECT_NEAR(r.cents, d.cents, 1.0);
    }
}

// Each TEST_P runs once per case, and the lambda turns the case's name into the test name suffix.
INSTANTIATE_TEST_SUITE_P(Rates, TunerPitch,
                         ::testing::Values(PitchCase{"Sine48k", 48000.0, false}, PitchCase{"Sine44k1", 44100.0, false},
                                           PitchCase{"Pluck48k", 48000.0, true},
                                           PitchCase{"Pluck44k1", 44100.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tuner, ReadsNothingFromSignalsWithoutAPitchInRange)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(kWindow);
    for (float& v : noise) v = uniform(rng);

    struct Case { const char* name; std::vector<float> x; };
    // Each case must leave the reading invalid; 50 Hz at 48 kHz is a period of 960 samples.
    const Case cases[] = {
        {"silence", std::vector<float>(kWindow, 0.0f)},
        {"below the gate", sine(440.0, 0.009, 48000.0, kWindow)},
        {"period beyond the longest lag", sine(50.0, 0.5, 48000.0, kWindow)},
        {"dip still falling at the longest lag", sine(53.0, 0.5, 48000.0, kWindow)},
        {"white noise", noise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid reading first, so the test sees the analysis clear it.
        PitchTracker tracker;
        tracker.prepare(48000.0);
        feed(tracker, sine(440.0, 0.5, 48000.0, kWindow));
        ASSERT_TRUE(tracker.reading().valid);
        feed(tracker, c.x);
        const TunerReading r = tracker.reading();
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.note, 9);  // the last pitch found stays on display
    }
}

TEST(Tuner, AnalysesOnlyFullNonOverlappingWindows)
{
    PitchTracker tracker;
    // Before prepare the reading already exists and reports note −1.
    EXPECT_EQ(tracker.reading().note, -1);
    tracker.prepare(48000.0);

    const auto a4 = sine(440.0, 0.5, 48000.0, 2 * kWindow);
    // One sample short of a window gives no reading; the single next sample completes it.
    feed(tracker, {a4.begin(), a4.begin() + kWindow - 1});
    EXPECT_FALSE(tracker.reading().valid);
    feed(tracker, {a4.begin() + kWindow - 1, a4.begin() + kWindow});
    EXPECT_TRUE(tracker.reading().valid);
    EXPECT_EQ(tracker.reading().note, 9);

    // The next window: half A4, half C4 would not read as C4; a full C4 window does.
    const auto c4 = sine(midiToHz(60), 0.5, 48000.0, kWindow);
    feed(tracker, c4);
    EXPECT_EQ(tracker.reading().note, 0);
    EXPECT_EQ(tracker.reading().octave, 4);
}

TEST(Tuner, PrepareEmptiesTheWindowAndClearsOnlyValid)
{
    PitchTracker tracker;
    tracker.prepare(48000.0);
    feed(tracker, sine(110.0, 0.5, 48000.0, kWindow));
    const TunerReading before = tracker.reading();
    ASSERT_TRUE(before.valid);
    // 110 Hz is A2, so octave 2 is expected.
    ASSERT_EQ(before.octave, 2);

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> partial(1000);
    for (float& v : partial) v = uniform(rng);
    // 1000 noise samples leave a partly filled window in the tracker before the re-prepare.
    feed(tracker, partial);

    tracker.prepare(44100.0);
    const TunerReading after = tracker.reading();
    EXPECT_FALSE(after.valid);
    // Exact equality: prepare must leave hz, note and octave untouched and clear only the valid
    // flag.
    EXPECT_EQ(after.hz, before.hz);
    EXPECT_EQ(after.note, before.note);
    EXPECT_EQ(after.octave, before.octave);

    // Had the 1000 noise samples stayed in the window, this one would not be clean E2.
    feed(tracker, sine(midiToHz(40), 0.5, 44100.0, kWindow));
    ASSERT_TRUE(tracker.reading().valid);
    // E2 is midi 40: note 4, octave 2.
    EXPECT_EQ(tracker.reading().note, 4);
    EXPECT_EQ(tracker.reading().octave, 2);
    EXPECT_NEAR(tracker.reading().cents, 0.0, 1.0);
}

TEST(Tuner, TreatsAMissingRateAs48k)
{
    // Zero, negative and NaN rates; the signal is generated at 48 kHz, so reading 440 Hz within
    // 0.3 Hz expects the tracker to fall back to 48 kHz.
    for (double bad : {0.0, -44100.0, std::nan("")}) {
        PitchTracker tracker;
        tracker.prepare(bad);
        feed(tracker, sine(440.0, 0.5, 48000.0, kWindow));
        EXPECT_TRUE(tracker.reading().valid);
        EXPECT_NEAR(tracker.reading().hz, 440.0, 0.3);
    }
}

}  // namespace
