// The tone match measured with synthetic signals whose answer is known: the
// reference is made from the played signal by a known change, and the analysis
// must find that change. Tolerances are about twice the error observed with
// these fixed seeds; the comment beside each gives the loosest acceptable bound.
#include "analysis/tone_match_analysis.h"
#include "analysis/tone_match_grid.h"
#include "dsp/complex_fft.h"
#include "signal_kit.h"

#include <gmock/gmock.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

using namespace quillo::analysis;
using quillo::test::DoubleBiquad;

namespace {

constexpr double kRate = 48000.0;
// At 48 kHz this is ten seconds. With the frame count checked at 328, it gives (480000 − 8192) /
// 4096 + 1 = 115 + 1 = 116 frames, the figure the PlayedSilent case expects.
constexpr size_t kTenSeconds = 480000;

// Only smoothing, amount and live are set. Every other field keeps the ToneMatchOptions default,
// and the taper and rate checks below rely on that.
ToneMatchOptions optionsWith(int32_t smoothing = 6, double amount = 1.0, bool live = false)
{
    ToneMatchOptions o;
    o.smoothing = smoothing;
    o.amount = amount;
    o.live = live;
    return o;
}

ToneMatchResult analyze(std::span<const float> reference, std::span<const float> played,
                        const ToneMatchOptions& options = optionsWith())
{
    return analyzeToneMatch(reference, played, options);
}

// Pink noise of exactly `samples` samples, RMS 0.1.
std::vector<float> pinkSamples(size_t samples, uint32_t seed, float rms = 0.1f)
{
    // The signal is generated 10 ms longer than needed and then cut. The result is then exactly
    // `samples` long, however the generator turns a duration into a sample count.
    std::vector<float> x = quillo::test::pinkNoise(static_cast<double>(samples) / kRate + 0.01, kRate, seed, rms);
    x.resize(samples);
    return x;
}

const std::vector<float>& pink()
{
    // This is a function-local static, so the ten seconds are generated once and shared by every
    // test. Each call returns the same samples, which lets tests pass pink() as both the reference
    // and the played signal.
    static const std::vector<float> signal = pinkSamples(kTenSeconds, 1);
    return signal;
}

DoubleBiquad peaking(double hz, double q, double gainDb)
{
    return {DoubleBiquad::kPeaking, hz, q, gainDb, kRate};
}

DoubleBiquad lowShelf(double hz, double gainDb)
{
    // A shelf Q of √2/2.
    return {DoubleBiquad::kLowShelf, hz, std::numbers::sqrt2 / 2.0, gainDb, kRate};
}

// The sections run in list order, each filtering the output of the one before.
std::vector<float> through(std::span<const float> x, std::initializer_list<DoubleBiquad> sections)
{
    std::vector<float> y(x.begin(), x.end());
    for (const DoubleBiquad& s : sections) y = quillo::test::filtered(y, s);
    return y;
}

// The exact magnitude of the sections, from their coefficients.
double trueResponseDb(std::initializer_list<DoubleBiquad> sections, double hz)
{
    // z1 is e^{-jω} at `hz`, so each section is evaluated as (b0 + b1·z1 + b2·z2) / (1 + a1·z1 +
    // a2·z2), with a0 normalised to 1. Cascaded magnitudes multiply, so their dB values add.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    const std::complex<double> z2 = z1 * z1;
    double db = 0.0;
    for (const DoubleBiquad& s : sections)
        db += 20.0 * std::log10(std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2)));
    return db;
}

// Largest deviation of `got` from `want` over lowHz..highHz, after removing the
// constant offset that fits best (the level alignment makes curves relative).
double deviationAfterOffset(const std::vector<double>& grid, std::span<const double> got,
                            std::span<const double> want, double lowHz, double highHz)
{
    // The offset is the mean difference over the grid points in the band, the constant that
    // minimises the squared deviation. The worst absolute deviation left after removing it is
    // returned.
    double offset = 0.0;
    int points = 0;
    for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i] >= lowHz && grid[i] <= highHz) offset += got[i] - want[i], ++points;
    offset /= points;
    double worst = 0.0;
    for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i] >= lowHz && grid[i] <= highHz) worst = std::max(worst, std::abs(got[i] - want[i] - offset));
    return worst;
}

// Noise with nothing outside lowHz..highHz: zeroed bins of one FFT over the whole signal.
std::vector<float> brickWallNoise(size_t samples, double lowHz, double highHz, uint32_t seed)
{
    const std::vector<float> noise = pinkSamples(samples, seed);
    std::vector<std::complex<double>> x(noise.begin(), noise.end());
    const quillo::dsp::ComplexFft<double> fft(static_cast<int64_t>(samples));
    fft.forward(x.data());
    // Bins k and samples − k carry the same frequency, so min(k, samples − k) gives both halves of
    // the spectrum the same test. Zeroing them in pairs keeps the spectrum conjugate-symmetric, so
    // the inverse is real up to rounding and only its real part is kept. For example, with 2^19
    // samples, bin 1 is 48000 / 524288 ≈ 0.09 Hz.
    for (size_t k = 0; k < samples; ++k) {
        const double hz = static_cast<double>(std::min(k, samples - k)) * kRate / static_cast<double>(samples);
        if (hz < lowHz || hz > highHz) x[k] = 0.0;
    }
    fft.inverse(x.data());
    std::vector<float> out(samples);
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(x[i].real());
    return out;
}

std::vector<float> delayed(std::span<const float> x, size_t lag)
{
    // Length is kept. The first `lag` samples are zero and the last `lag` input samples are
    // dropped.
    std::vector<float> y(x.size(), 0.0f);
    for (size_t i = lag; i < x.size(); ++i) y[i] = x[i - lag];
    return y;
}

}  // namespace

TEST(ToneMatch, IdenticalRecordingsNeedNoCorrection)
{
    // The same signal on both sides must give a zero correction and an identity filter: tap 0 at
    // 1, every other tap at 0.
    const ToneMatchResult r = analyze(pink(), pink());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "");
    EXPECT_NEAR(r.levelDifferenceDb, 0.0, 1e-9);
    EXPECT_EQ(r.errorBeforeDb, 0.0);
    ASSERT_EQ(r.correctionDb.size(), 479u);
    for (const double c : r.correctionDb) ASSERT_NEAR(c, 0.0, 1e-9);
    ASSERT_EQ(r.fir.size(), 2048u);
    EXPECT_NEAR(r.fir[0], 1.0, 1e-6);                                                  // bound 1e-4
    for (size_t j = 1; j < r.fir.size(); ++j) ASSERT_NEAR(r.fir[j], 0.0, 1e-6) << j;  // bound 1e-4
    for (size_t i = 0; i < r.frequencies.size(); ++i)
        if (r.frequencies[i] >= 40.0 && r.frequencies[i] <= 16000.0) {
            ASSERT_NEAR(r.filterResponseDb[i], 0.0, 1e-6) << r.frequencies[i];  // bound 0.01 dB
        }
    EXPECT_EQ(r.referenceFrames, r.playedFrames);
    EXPECT_EQ(r.referenceFrames, static_cast<int32_t>((kTenSeconds - 8192) / 4096 + 1));
    // Pink noise covers the whole band.
    EXPECT_EQ(r.lowCoverage, 1.0);
    EXPECT_EQ(r.midCoverage, 1.0);
    EXPECT_EQ(r.highCoverage, 1.0);
    // These options are not live, so no coherence is measured and confidence keeps its −1 marker.
    EXPECT_EQ(r.confidence, -1.0);
    EXPECT_TRUE(r.coherence.empty());
}

TEST(ToneMatch, ALouderReferenceChangesTheLevelButNotTheTone)
{
    // A gain of 2 is 20·log10(2) ≈ 6.02 dB. It must appear only as a level difference, with no
    // tone correction.
    const std::vector<float> louder = quillo::test::scaled(pink(), 2.0f);
    const ToneMatchResult r = analyze(louder, pink());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NEAR(r.levelDifferenceDb, 20.0 * std::log10(2.0), 1e-9);      // bound 0.001 dB
    for (const double c : r.correctionDb) ASSERT_LT(std::abs(c), 1e-9);  // bound 0.05 dB
    EXPECT_NEAR(r.fir[0], 1.0, 1e-6);
    for (size_t j = 1; j < r.fir.size(); ++j) ASSERT_NEAR(r.fir[j], 0.0, 1e-6) << j;
}

TEST(ToneMatch, RecoversAKnownEqualisation)
{
    // Twenty seconds of noise with smoothing 12. The recovered curve is compared after an offset
    // is removed, because level alignment leaves it relative.
    const std::vector<float> played = pinkSamples(2 * kTenSeconds, 3);
    const auto eq = {peaking(1000.0, 1.0, 6.0), lowShelf(200.0, -4.0)};
    const std::vector<float> reference = through(played, eq);
    const ToneMatchResult r = analyze(reference, played, optionsWith(12));
    ASSERT_TRUE(r.ok) << r.message;
    const std::vector<double>& grid = r.frequencies;

    std::vector<double> truth(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) truth[i] = trueResponseDb(eq, grid[i]);
    EXPECT_LT(deviationAfterOffset(grid, r.correctionDb, truth, 150.0, 8000.0), 0.035);         // bound 0.75 dB
    EXPECT_LT(deviationAfterOffset(grid, r.filterResponseDb, r.correctionDb, 100.0, 10000.0), 0.03);  // bound 1 dB
    EXPECT_GT(r.errorBeforeDb, 2.5);  // there was a real difference to correct
    EXPECT_LT(r.errorAfterDb, 0.01);  // bound 0.5 dB
    EXPECT_LT(r.errorAfterDb, r.errorBeforeDb / 4.0);

    // The strongest check: the played signal through the delivered filter,
    // measured again against the reference, is left with little to correct.
    const size_t excerpt = 5 * 48000;
    // The convolution is excerpt + 2047 samples long. Resizing it to the excerpt makes it line up
    // with the reference excerpt it is measured against.
    std::vector<float> corrected = quillo::test::convolve(std::span(played).first(excerpt), r.fir);
    corrected.resize(excerpt);
    const ToneMatchResult again = analyze(std::span(reference).first(excerpt), corrected, optionsWith(12));
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_LT(again.errorBeforeDb, 0.01);  // bound 1 dB
}

TEST(ToneMatch, ClampsScalesAndTapersTheCorrection)
{
    const auto peak = {peaking(8000.0, 2.0, 18.0)};
    const std::vector<float> reference = through(pink(), peak);
    const ToneMatchResult full = analyze(reference, pink());
    ASSERT_TRUE(full.ok) << full.message;
    // The 18 dB peak is expected to come back limited to a 12 dB maximum.
    EXPECT_NEAR(*std::max_element(full.correctionDb.begin(), full.correctionDb.end()), 12.0, 1e-9);

    const ToneMatchResult half = analyze(reference, pink(), optionsWith(6, 0.5));
    for (size_t i = 0; i < full.correctionDb.size(); ++i)
        ASSERT_NEAR(half.correctionDb[i], 0.5 * full.correctionDb[i], 1e-12);
    // The tests expect an amount of 3 to act like 1. Negative and NaN amounts give a correction of
    // exactly zero.
    EXPECT_EQ(analyze(reference, pink(), optionsWith(6, 3.0)).correctionDb, full.correctionDb);
    for (const double amount : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
        const ToneMatchResult none = analyze(reference, pink(), optionsWith(6, amount));
        for (const double c : none.correctionDb) ASSERT_EQ(c, 0.0) << amount;
    }

    // Gentle lifts at both ends: the band edges show the taper and nothing is clamped.
    const auto shelf = {peaking(16000.0, 0.5, 6.0), lowShelf(100.0, 4.0)};
    const std::vector<float> bright = through(pink(), shelf);
    const ToneMatchResult tapered = analyze(bright, pink());
    ToneMatchOptions untaperedOptions = optionsWith();
    untaperedOptions.lowHz = 0.0;
    // Setting the band to 0 Hz .. 1e9 Hz removes the edge taper, which gives the reference curve
    // the tapered one is checked against.
    untaperedOptions.highHz = 1e9;
    const ToneMatchResult untapered = analyze(bright, pink(), untaperedOptions);
    const std::vector<double>& grid = tapered.frequencies;
    for (size_t i = 0; i < grid.size(); ++i) {
        const double f = grid[i];
        double factor = 1.0;
        // The expected taper is a raised cosine on a log2 scale. The low one rises from 0 at 30 Hz
        // to 1 at 60 Hz, and the high one falls from 1 at 12 kHz to 0 at 24 kHz. For example, 42.4
        // Hz gives log2(42.4 / 30) ≈ 0.5 and a factor of 0.5.
        if (f < 60.0) factor = 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(std::log2(f / 30.0), 0.0, 1.0));
        if (f > 12000.0) factor = 0.5 + 0.5 * std::cos(std::numbers::pi * std::clamp(std::log2(f / 12000.0), 0.0, 1.0));
        // At or below 30 Hz the clamped log is 0, the factor is exactly 0, and so the correction
        // must be exactly 0.
        if (f <= 30.0) {
            ASSERT_EQ(tapered.correctionDb[i], 0.0) << f;
        }
        ASSERT_NEAR(tapered.correctionDb[i], untapered.correctionDb[i] * factor, 1e-12) << f;
    }
    EXPECT_GT(untapered.correctionDb.back(), 1.0);  // there was something to taper
}

TEST(ToneMatch, CoverageFollowsWhereBothRecordingsHaveSound)
{
    // Here 2^19 samples (about 10.9 s) is a power of two, so brickWallNoise can use a single
    // transform.
    const size_t samples = size_t{1} << 19;  // one FFT over the whole signal
    // The reference has sound only in 300 Hz .. 3 kHz while the played signal is full pink noise.
    // Coverage should follow the band where both have sound.
    const std::vector<float> band = brickWallNoise(samples, 300.0, 3000.0, 4);
    const std::vector<float> full = pinkSamples(samples, 5);
    const ToneMatchResult r = analyze(band, full);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_GT(r.midCoverage, 0.95);  // bound: about 1
    EXPECT_LT(r.lowCoverage, 0.01);  // bound 0.3
    EXPECT_LT(r.highCoverage, 0.4);  // bound 0.6; covered up to about 3 kHz only

    // A reference at 32 kHz: nothing is covered from 0.95 of its Nyquist up,
    // and a live capture at two rates has no lag or coherence to measure.
    ToneMatchOptions twoRates = optionsWith(6, 1.0, true);
    // The Nyquist frequency at 32 kHz is 16 kHz, and 0.95 of it is 15200 Hz. Between 14 kHz and
    // 15.2 kHz coverage is left unchecked.
    twoRates.referenceRate = 32000.0;
    const ToneMatchResult mixed = analyze(pink(), pink(), twoRates);
    ASSERT_TRUE(mixed.ok) << mixed.message;
    for (size_t i = 0; i < mixed.frequencies.size(); ++i) {
        if (mixed.frequencies[i] >= 15200.0) {
            ASSERT_EQ(mixed.coverage[i], 0.0) << mixed.frequencies[i];
        } else if (mixed.frequencies[i] < 14000.0) {
            ASSERT_GT(mixed.coverage[i], 0.0) << mixed.frequencies[i];
        }
    }
    EXPECT_TRUE(mixed.coherence.empty());
    EXPECT_EQ(mixed.confidence, -1.0);
    EXPECT_EQ(mixed.alignmentMs, 0.0);
}

TEST(ToneMatch, LiveCaptureFindsTheLagAndTheCoherence)
{
    const std::vector<float> reference = pink();
    // A delay of 480 samples at 48 kHz is exactly 10 ms. Noise at RMS 0.001 against 0.1 sits 40 dB
    // below the signal.
    std::vector<float> played = delayed(reference, 480);
    played = quillo::test::added(played, pinkSamples(played.size(), 9, 0.001f));  // -40 dB

    const ToneMatchResult r = analyze(reference, played, optionsWith(6, 1.0, true));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.alignmentMs, 10.0);
    EXPECT_GT(r.confidence, 0.9998);  // bound 0.95
    ASSERT_EQ(r.coherence.size(), 479u);

    const std::vector<float> other = pinkSamples(kTenSeconds, 77);
    const ToneMatchResult unrelated = analyze(reference, other, optionsWith(6, 1.0, true));
    ASSERT_TRUE(unrelated.ok);
    EXPECT_LT(unrelated.confidence, 0.02);  // bound 0.3

    // 5000 samples is beyond the 100 ms the search looks at.
    const ToneMatchResult far = analyze(reference, delayed(reference, 5000), optionsWith(6, 1.0, true));
    ASSERT_TRUE(far.ok);
    EXPECT_LE(std::abs(far.alignmentMs), 100.0);

    // The reference sounds only where the played recording has already ended:
    // no frame pair is left to compare.
    std::vector<float> late(100000, 0.0f);
    const std::vector<float> burst = pinkSamples(40000, 12);
    std::copy(burst.begin(), burst.end(), late.begin() + 60000);
    const std::vector<float> shortTake = pinkSamples(40000, 13);
    const ToneMatchResult none = analyze(late, shortTake, optionsWith(6, 1.0, true));
    ASSERT_TRUE(none.ok) << none.message;
    ASSERT_EQ(none.coherence.size(), 479u);
    for (const double c : none.coherence) ASSERT_EQ(c, 0.0);
    EXPECT_EQ(none.confidence, 0.0);
}

// These fields are the expected frame counts kept on a refusal, and whether the frequency grid is
// still reported. Null in `message` means the analysis must succeed.
struct RefusalCase {
    const char* name;
    size_t referenceSamples;
    size_t playedSamples;
    bool nullReference;
    bool silentPlayed;
    double rate;
    const char* message;  // null: accepted
    int32_t referenceFrames;
    int32_t playedFrames;
    bool frequencies;
};

class ToneMatchRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ToneMatchRefusal, SaysWhyAndKeepsWhatWasMeasured)
{
    const RefusalCase& c = GetParam();
    const std::vector<float> reference = pinkSamples(c.referenceSamples, 21);
    const std::vector<float> played =
        c.silentPlayed ? std::vector<float>(c.playedSamples, 0.0f) : pinkSamples(c.playedSamples, 22);
    ToneMatchOptions options = optionsWith(6, 1.0, true);
    // Both rates are set to the case's rate, so the 150 Hz and NaN cases apply to both recordings.
    options.referenceRate = options.playedRate = c.rate;
    // An empty span stands for a missing reference when nullReference is set.
    const ToneMatchResult r = analyzeToneMatch(c.nullReference ? std::span<const float>{} : std::span(reference),
                                               played, options);
    if (c.message == nullptr) {
        EXPECT_TRUE(r.ok) << r.message;
        return;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.referenceFrames, c.referenceFrames);
    EXPECT_EQ(r.playedFrames, c.playedFrames);
    EXPECT_EQ(r.frequencies.size(), c.frequencies ? 479u : 0u);
    EXPECT_TRUE(r.correctionDb.empty() && r.fir.empty() && r.coverage.empty() && r.coherence.empty());
    EXPECT_EQ(r.levelDifferenceDb, 0.0);
    EXPECT_EQ(r.confidence, -1.0);
}

// The expected frame counts follow (samples − 8192) / 4096 + 1. 32768 gives 7 frames, 36864 gives
// 8, and 40000 gives 7 + 1 = 8. One sample fewer than 32768 is refused as too short, with no
// frames reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToneMatchRefusal,
    ::testing::Values(
        RefusalCase{"Samples32767", 32767, 40000, false, false, kRate, kToneMatchTooShort, 0, 0, false},
        RefusalCase{"Samples32768", 32768, 32768, false, false, kRate, kToneMatchQuietReference, 7, 7, false},
        RefusalCase{"Samples36864", 36864, 36864, false, false, kRate, nullptr, 8, 8, true},
        RefusalCase{"PlayedSilent", kTenSeconds, kTenSeconds, false, true, kRate, kToneMatchQuietPlayed, 116, 0, false},
        RefusalCase{"NoReference", 0, kTenSeconds, true, false, kRate, kToneMatchTooShort, 0, 0, false},
        RefusalCase{"Rate150Hz", 40000, 40000, false, false, 150.0, kToneMatchNoEnergy, 8, 8, true},
        RefusalCase{"RateNaN", 40000, 40000, false, false, std::numeric_limits<double>::quiet_NaN(),
                    kToneMatchNoEnergy, 8, 8, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneMatch, HearsNonFiniteSamplesAsSilence)
{
    // Using 100000 samples keeps the last bad position, 1000 + 29·3001 + 7 = 88036, inside the
    // signal.
    std::vector<float> reference(pink().begin(), pink().begin() + 100000);
    std::vector<float> played = through(reference, {peaking(2000.0, 1.0, 4.0)});
    std::vector<float> referenceZeroed = reference;
    std::vector<float> playedZeroed = played;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (size_t i = 0; i < 30; ++i) {
        const size_t at = 1000 + i * 3001;
        // Each recording gets NaN, +∞ and −∞ in turn. The played recording is offset by one in
        // that cycle and by 7 samples in position. The zeroed copies put 0 at the same places.
        reference[at] = bad[i % 3];
        played[at + 7] = bad[(i + 1) % 3];
        referenceZeroed[at] = 0.0f;
        playedZeroed[at + 7] = 0.0f;
    }
    const ToneMatchResult r = analyze(reference, played, optionsWith(6, 1.0, true));
    const ToneMatchResult clean = analyze(referenceZeroed, playedZeroed, optionsWith(6, 1.0, true));
    ASSERT_TRUE(r.ok) << r.message;
    // Every output must match the run where those samples were zero, which is what treating
    // non-finite input as silence means.
    EXPECT_EQ(r.correctionDb, clean.correctionDb);
    EXPECT_EQ(r.fir, clean.fir);
    EXPECT_EQ(r.coherence, clean.coherence);
    // scalars() compares the scalar fields of the result together, in one check.
    EXPECT_EQ(r.scalars(), clean.scalars());
    for (const float t : r.fir) ASSERT_TRUE(std::isfinite(t));
}
