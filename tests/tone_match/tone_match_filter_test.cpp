// The correction filter: minimum-phase design from a curve, its measured
// response and its level normalisation.
#include "analysis/tone_match_filter.h"
#include "analysis/tone_match_grid.h"
#include "dsp/complex_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace quillo::analysis;

namespace {

constexpr double kRate = 48000.0;

std::vector<double> flatCurve(double db) { return std::vector<double>(kToneMatchGridPoints, db); }

// |H(f)| in dB of the taps, evaluated directly (no FFT, no interpolation).
double dtftDb(std::span<const float> taps, double hz)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < taps.size(); ++n)
        sum += static_cast<double>(taps[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * n / kRate);
    return 20.0 * std::log10(std::abs(sum));
}

}  // namespace

TEST(CorrectionFilter, FlatCurvesGiveAScaledImpulseThatNormalisesToUnity)
{
    const std::vector<double> grid = toneMatchGrid();
    const std::vector<double> playedPower(grid.size(), 1.0);
    struct Case { double db; double q; };
    for (const Case c : {Case{0.0, 0.0}, Case{6.0, 6.0}, Case{-9.0, -9.0}}) {
        SCOPED_TRACE(c.db);
        std::vector<float> taps = designCorrectionFilter(grid, flatCurve(c.db), kRate, 2048);
        ASSERT_EQ(taps.size(), 2048u);
        EXPECT_NEAR(taps[0], std::pow(10.0, c.db / 20.0), 1e-5);
        for (size_t j = 1; j < taps.size(); ++j) ASSERT_NEAR(taps[j], 0.0, 1e-6) << j;

        std::vector<double> response = measureFilterResponse(taps, kRate, grid);
        for (const double r : response) ASSERT_NEAR(r, c.db, 1e-4);
        EXPECT_NEAR(normalizeFilterLevel(taps, response, grid, playedPower), c.q, 1e-4);
        EXPECT_NEAR(taps[0], 1.0, 1e-5);
        for (const double r : response) ASSERT_NEAR(r, 0.0, 1e-4);
    }
}

TEST(CorrectionFilter, FollowsASmoothRandomCurveWithItsEnergyUpFront)
{
    const std::vector<double> grid = toneMatchGrid();
    // Six random bumps, each about two octaves wide: detail a 2048-tap filter
    // can follow down to 40 Hz.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> gain(-8.0, 8.0);
    std::uniform_real_distribution<double> octave(std::log2(60.0), std::log2(12000.0));
    std::vector<double> curve(grid.size(), 0.0);
    for (int bump = 0; bump < 6; ++bump) {
        const double g = gain(rng);
        const double centre = octave(rng);
        for (size_t i = 0; i < grid.size(); ++i) curve[i] += g * std::exp(-0.5 * std::pow(std::log2(grid[i]) - centre, 2.0));
    }

    const std::vector<float> taps = designCorrectionFilter(grid, curve, kRate, 2048);
    for (size_t i = 0; i < grid.size(); i += 3) {
        if (grid[i] < 40.0 || grid[i] > 16000.0) continue;
        ASSERT_NEAR(dtftDb(taps, grid[i]), curve[i], 0.015) << grid[i] << " Hz";  // bound 0.2 dB
    }
    double early = 0.0;
    double total = 0.0;
    for (size_t j = 0; j < taps.size(); ++j) {
        total += taps[j] * taps[j];
        if (j < 128) early += taps[j] * taps[j];
    }
    EXPECT_GT(early / total, 0.9);  // minimum phase: the energy comes first

    // The measured response on the grid agrees with the direct evaluation
    // (up to its interpolation between FFT bins).
    const std::vector<double> response = measureFilterResponse(taps, kRate, grid);
    for (size_t i = 0; i < grid.size(); i += 7) ASSERT_NEAR(response[i], dtftDb(taps, grid[i]), 0.006) << grid[i];
}

TEST(CorrectionFilter, FadesOnlyTheLastQuarterOfTheTaps)
{
    // Undo the fade with the formula: the taps must then continue the unfaded
    // impulse response of a longer design.
    const std::vector<double> grid = toneMatchGrid();
    std::vector<double> curve(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) curve[i] = 10.0 * std::exp(-std::pow(std::log2(grid[i] / 150.0), 2.0));
    const std::vector<float> faded = designCorrectionFilter(grid, curve, kRate, 2048);
    const std::vector<float> whole = designCorrectionFilter(grid, curve, kRate, 8192);  // unfaded up to 6144
    for (int j = 0; j < 2048; ++j) {
        const double gain = j < 1536 ? 1.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * (j - 1536) / 512.0);
        ASSERT_NEAR(faded[static_cast<size_t>(j)], whole[static_cast<size_t>(j)] * gain, 1e-7) << j;
    }
    EXPECT_NE(faded[2047], 0.0f);  // the last tap keeps gain 0.5 + 0.5·cos(π·511/512)
}

TEST(CorrectionFilter, NormalisationDoesNothingWithoutPlayedPowerInItsBand)
{
    const std::vector<double> grid = toneMatchGrid();
    std::vector<double> playedPower(grid.size(), 0.0);
    for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i] >= 5000.0) playedPower[i] = 1.0;  // power only outside 100 Hz..5 kHz
    std::vector<float> taps = designCorrectionFilter(grid, flatCurve(6.0), kRate, 2048);
    std::vector<double> response = measureFilterResponse(taps, kRate, grid);
    const std::vector<float> tapsBefore = taps;
    const std::vector<double> responseBefore = response;
    EXPECT_EQ(normalizeFilterLevel(taps, response, grid, playedPower), 0.0);
    EXPECT_EQ(taps, tapsBefore);
    EXPECT_EQ(response, responseBefore);
}

TEST(CorrectionFilter, RefusesALengthBeyondTheDesignSize)
{
    const std::vector<double> grid = toneMatchGrid();
    EXPECT_THROW(designCorrectionFilter(grid, flatCurve(0.0), kRate, 16385), std::invalid_argument);
    EXPECT_THROW(designCorrectionFilter(grid, flatCurve(0.0), kRate, 0), std::invalid_argument);
}
