// Merging the correction filter into a cabinet response: a direct convolution,
// cut and faded, with the energy of the cut reported.
#include "analysis/ir_merge.h"
#include "analysis/tone_match_filter.h"
#include "analysis/tone_match_grid.h"
#include "signal_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using quillo::analysis::mergeImpulseResponses;

namespace {

// Decaying noise of exactly `samples` samples (T60 300 ms), like a long cabinet response.
std::vector<float> cabinetLike(size_t samples, uint32_t seed)
{
    std::vector<float> ir = quillo::test::expDecayNoise(0.3, 48000.0, static_cast<double>(samples + 1) / 48000.0, seed);
    ir.resize(samples);
    return ir;
}

std::vector<float> correctionFilter()
{
    const std::vector<double> grid = quillo::analysis::toneMatchGrid();
    std::vector<double> curve(grid.size());
    for (size_t i = 0; i < grid.size(); ++i)
        curve[i] = 6.0 * std::exp(-std::pow(std::log2(grid[i] / 1000.0), 2.0)) - 4.0 / (1.0 + grid[i] / 200.0);
    return quillo::analysis::designCorrectionFilter(grid, curve, 48000.0, 2048);
}

// The merge and the reference each round an exact-to-double convolution to
// float once, the merge after its fade: at most 2 × 2^-24 apart, relative.
constexpr double kFloatRounding = 2.4e-7;

double fadeGain(int64_t j, int64_t cut, int64_t fade)
{
    return j < cut - fade ? 1.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(j - cut + fade) / fade);
}

}  // namespace

TEST(IrMerge, ACabinetAndAFilterGiveTheirConvolutionCutTo8192WithAFade)
{
    const std::vector<float> cabinet = cabinetLike(8192, 1);
    const std::vector<float> filter = correctionFilter();
    const std::vector<float> full = quillo::test::convolve(cabinet, filter);
    ASSERT_EQ(full.size(), 10239u);

    std::vector<float> out(8192, -7.0f);
    double tailDb = 1.0;
    ASSERT_EQ(mergeImpulseResponses(cabinet.data(), 8192, filter.data(), 2048, out.data(), 8192, &tailDb), 8192);
    for (int64_t j = 0; j < 8192; ++j) {
        const double want = full[static_cast<size_t>(j)] * fadeGain(j, 8192, 512);
        ASSERT_NEAR(out[static_cast<size_t>(j)], want, kFloatRounding * std::abs(want) + 1e-30) << j;
    }
    double cutAway = 0.0;
    double total = 0.0;
    for (size_t i = 0; i < full.size(); ++i) {
        const double e = static_cast<double>(full[i]) * full[i];
        total += e;
        if (i >= 8192) cutAway += e;
    }
    EXPECT_NEAR(tailDb, 10.0 * std::log10(cutAway / total), 1.5e-7);  // the reference was rounded to float
    EXPECT_LT(tailDb, -20.0);  // the cabinet has died away by then
}

// The energy beyond the cut of a merge too long to sum directly (here 20000 ×
// 4000) comes from a transform; it agrees with the direct sum of the test.
TEST(IrMerge, ATailTooLongToSumDirectlyReportsTheSameEnergy)
{
    const std::vector<float> a = cabinetLike(20000, 7);
    const std::vector<float> b = cabinetLike(4000, 8);
    std::vector<double> y(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) y[i + j] += static_cast<double>(a[i]) * b[j];
    double cutAway = 0.0;
    double total = 0.0;
    for (size_t i = 0; i < y.size(); ++i) {
        total += y[i] * y[i];
        if (i >= 8192) cutAway += y[i] * y[i];
    }
    std::vector<float> out(8192);
    double tailDb = 1.0;
    ASSERT_EQ(mergeImpulseResponses(a.data(), 20000, b.data(), 4000, out.data(), 8192, &tailDb), 8192);
    EXPECT_NEAR(tailDb, 10.0 * std::log10(cutAway / total), 1e-9);
    for (int64_t j = 0; j < 8192; ++j) {
        const double want = y[static_cast<size_t>(j)] * fadeGain(j, 8192, 512);
        ASSERT_NEAR(out[static_cast<size_t>(j)], want, kFloatRounding * std::abs(want) + 1e-30) << j;
    }
}

// Fuzz reproducers: a merge of 240 000 × 48 000 samples convolved everything
// before cutting (seconds for one output sample); a finite sum past the float
// range came out as infinity.
TEST(IrMerge, LongResponsesAreCutBeforeConvolvingAndLargeSumsStayFinite)
{
    const std::vector<float> a = cabinetLike(240000, 9);
    const std::vector<float> b = cabinetLike(48000, 10);
    float one = -1.0f;
    double tailDb = 1.0;
    ASSERT_EQ(mergeImpulseResponses(a.data(), 240000, b.data(), 48000, &one, 1, &tailDb), 1);
    EXPECT_FLOAT_EQ(one, static_cast<float>(static_cast<double>(a[0]) * b[0]));
    EXPECT_LT(tailDb, 0.0);
    EXPECT_GT(tailDb, -200.0);

    constexpr float kMax = std::numeric_limits<float>::max();
    const float big[] = {kMax, kMax};
    const float ones[] = {1.0f, 1.0f};
    float out[3] = {};
    ASSERT_EQ(mergeImpulseResponses(big, 2, ones, 2, out, 3, nullptr), 3);
    EXPECT_EQ(out[0], kMax);
    EXPECT_EQ(out[1], kMax);  // 2 × the largest float, limited to it
    EXPECT_EQ(out[2], kMax);
    const float negative[] = {-kMax, -kMax};
    ASSERT_EQ(mergeImpulseResponses(negative, 2, ones, 2, out, 3, nullptr), 3);
    EXPECT_EQ(out[1], -kMax);
}

TEST(IrMerge, EdgeCases)
{
    // The product of two single samples: nothing cut.
    {
        const float a[] = {2.0f};
        const float b[] = {3.0f};
        float out[4] = {};
        double tailDb = 0.0;
        EXPECT_EQ(mergeImpulseResponses(a, 1, b, 1, out, 4, &tailDb), 1);
        EXPECT_EQ(out[0], 6.0f);
        EXPECT_EQ(tailDb, -200.0);
    }
    // A merge that fits is written whole and unfaded.
    {
        const std::vector<float> a = cabinetLike(300, 2);
        const std::vector<float> b = cabinetLike(200, 3);
        const std::vector<float> full = quillo::test::convolve(a, b);
        std::vector<float> out(1000);
        double tailDb = 0.0;
        ASSERT_EQ(mergeImpulseResponses(a.data(), 300, b.data(), 200, out.data(), 499, &tailDb), 499);
        for (size_t j = 0; j < 499; ++j) ASSERT_FLOAT_EQ(out[j], full[j]) << j;
        EXPECT_EQ(tailDb, -200.0);
    }
    // A small output keeps its length and fades its last quarter.
    {
        const std::vector<float> a = cabinetLike(4000, 4);
        const std::vector<float> b = cabinetLike(100, 5);
        const std::vector<float> full = quillo::test::convolve(a, b);
        std::vector<float> out(1000);
        ASSERT_EQ(mergeImpulseResponses(a.data(), 4000, b.data(), 100, out.data(), 1000, nullptr), 1000);
        for (int64_t j = 0; j < 1000; ++j) {
            const double want = full[static_cast<size_t>(j)] * fadeGain(j, 1000, 250);
            ASSERT_NEAR(out[static_cast<size_t>(j)], want, kFloatRounding * std::abs(want) + 1e-30) << j;
        }
    }
    // Without a first response the second is copied as it is, past 8192 too.
    {
        const std::vector<float> b = cabinetLike(10000, 6);
        std::vector<float> out(16384, -1.0f);
        double tailDb = 42.0;
        for (const int32_t firstLength : {0, -3}) {
            const float one = 1.0f;
            EXPECT_EQ(mergeImpulseResponses(nullptr, 5, b.data(), 10000, out.data(), 16384, &tailDb), 10000);
            EXPECT_EQ(mergeImpulseResponses(&one, firstLength, b.data(), 10000, out.data(), 16384, &tailDb), 10000);
        }
        EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin()));
        EXPECT_EQ(out[10000], -1.0f);
        EXPECT_EQ(tailDb, 42.0);
    }
    // Nothing to merge into or from: 0, and nothing touched.
    {
        const float a[] = {1.0f, 2.0f};
        float out[2] = {-5.0f, -5.0f};
        double tailDb = 42.0;
        EXPECT_EQ(mergeImpulseResponses(a, 2, a, 0, out, 2, &tailDb), 0);
        EXPECT_EQ(mergeImpulseResponses(a, 2, a, -1, out, 2, &tailDb), 0);
        EXPECT_EQ(mergeImpulseResponses(a, 2, nullptr, 2, out, 2, &tailDb), 0);
        EXPECT_EQ(mergeImpulseResponses(a, 2, a, 2, nullptr, 2, &tailDb), 0);
        EXPECT_EQ(mergeImpulseResponses(a, 2, a, 2, out, 0, &tailDb), 0);
        EXPECT_EQ(out[0], -5.0f);
        EXPECT_EQ(tailDb, 42.0);
    }
}
