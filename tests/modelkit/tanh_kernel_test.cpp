// The vector tanh in both versions: within 2e-7 of the exact value over a dense
// sweep of the floats, odd to the bit, the edge values exact; an element's result
// the same bits wherever it sits in the array and whatever the count; and the Tanh
// activation of a block inside a larger matrix touches only that block; adding the
// result into a sum in the same pass gives the bits of a separate sum.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "activation.h"
#include "matmul_kernel.h"
#include "tanh_kernel.h"

namespace quillo::modelkit::detail {
namespace {

// Runs `body` once per version the processor can run, then restores the default.
template <class Body>
void forEachVersion(Body body)
{
    const bool wideAvailable = useWideKernel(true);
    for (const bool wide : {true, false}) {
        if (wide && !wideAvailable) continue;
        useWideKernel(wide);
        body(wide ? "wide" : "baseline");
    }
    useWideKernel(true);
}

TEST(TanhKernel, StaysWithinTwoTenthsOfAMillionthOverTheFloatsAndIsOdd)
{
    // Every 17th float from 2^-14 to 16 (beyond, the result is exactly 1).
    std::vector<float> x;
    for (std::uint32_t b = std::bit_cast<std::uint32_t>(0x1p-14f); b <= std::bit_cast<std::uint32_t>(16.0f); b += 17)
        x.push_back(std::bit_cast<float>(b));
    forEachVersion([&](const char* version) {
        std::vector<float> y = x, minus(x.size());
        tanhInPlace(y.data(), static_cast<long>(y.size()));
        for (size_t i = 0; i < x.size(); ++i) minus[i] = -x[i];
        tanhInPlace(minus.data(), static_cast<long>(minus.size()));
        double worst = 0.0;
        float worstAt = 0.0f;
        for (size_t i = 0; i < x.size(); ++i) {
            const double error = std::fabs(double(y[i]) - std::tanh(double(x[i])));
            if (error > worst) worst = error, worstAt = x[i];
            ASSERT_LE(y[i], 1.0f) << version << " at " << x[i];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(minus[i]), std::bit_cast<std::uint32_t>(-y[i]))
                << version << " at " << x[i];
        }
        EXPECT_LE(worst, 2e-7) << version << " at " << worstAt;
    });
}

TEST(TanhKernel, EdgeValues)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        float in, out;
    };
    const std::vector<Case> cases = {
        {0.0f, 0.0f}, {-0.0f, -0.0f}, {denormal, denormal}, {-denormal, -denormal},
        {0x1.fffffcp-127f, 0x1.fffffcp-127f},  // the largest denormal
        {std::numeric_limits<float>::min(), std::numeric_limits<float>::min()},
        {-1e-20f, -1e-20f}, {1e-4f, 1e-4f}, {-1e-4f, -1e-4f},  // tanh rounds to x itself
        {10.0f, 1.0f}, {-10.0f, -1.0f}, {10.5f, 1.0f}, {1e4f, 1.0f}, {-1e30f, -1.0f},
        {std::numeric_limits<float>::max(), 1.0f}, {-std::numeric_limits<float>::max(), -1.0f},
        {inf, 1.0f}, {-inf, -1.0f},
    };
    forEachVersion([&](const char* version) {
        for (const Case& c : cases) {
            float y = c.in;
            tanhInPlace(&y, 1);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(c.out)) << version << " at " << c.in;
        }
        float nans[2] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
        tanhInPlace(nans, 2);
        EXPECT_TRUE(std::isnan(nans[0]) && std::isnan(nans[1])) << version;
    });
}

TEST(TanhKernel, AnElementsResultDependsOnItsValueOnly)
{
    std::mt19937 rng(53);
    std::uniform_real_distribution<float> u(-6.0f, 6.0f);
    const int n = 37;
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    x[3] = std::numeric_limits<float>::quiet_NaN();
    x[11] = -std::numeric_limits<float>::infinity();
    x[20] = -0.0f;
    forEachVersion([&](const char* version) {
        std::vector<float> whole = x;
        tanhInPlace(whole.data(), n);
        // Every start and count: the same bits in the run, nothing outside it touched.
        for (int start = 0; start < 10; ++start)
            for (int count = 0; start + count <= n; ++count) {
                std::vector<float> part = x;
                tanhInPlace(part.data() + start, count);
                for (int i = 0; i < n; ++i) {
                    const float expected = i >= start && i < start + count ? whole[static_cast<size_t>(i)] : x[static_cast<size_t>(i)];
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(part[static_cast<size_t>(i)]), std::bit_cast<std::uint32_t>(expected))
                        << version << " element " << i << ", start " << start << ", count " << count;
                }
            }
    });
}

TEST(TanhKernel, TheActivationOfABlockTouchesOnlyThatBlock)
{
    // Frames 2…12 of a 5-channel signal 16 frames long: rows that do not lie one after another.
    Signal m(5, 16);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (float& v : m.reshaped()) v = u(rng);
    const Signal before = m;
    Activation(Activation::Kind::Tanh).apply(m.middleCols(2, 11));
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c) {
            float expected = before(r, c);
            if (c >= 2 && c < 13) tanhInPlace(&expected, 1);
            ASSERT_EQ(m(r, c), expected) << "channel " << r << ", frame " << c;
        }
}

TEST(TanhKernel, AddingIntoASumInTheSamePassGivesTheBitsOfASeparateSum)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    const int n = 29;
    std::vector<float> x(n), sum(n);
    for (float& v : x) v = u(rng);
    for (float& v : sum) v = u(rng);
    forEachVersion([&](const char* version) {
        for (int start = 0; start < 9; ++start)
            for (int count = 0; start + count <= n; ++count) {
                std::vector<float> fusedX = x, fusedSum = sum, plainX = x, plainSum = sum;
                tanhInPlaceAndAdd(fusedX.data() + start, 0, fusedSum.data() + start, 0, 1, count);
                tanhInPlace(plainX.data() + start, count);
                for (int i = start; i < start + count; ++i) plainSum[static_cast<size_t>(i)] += plainX[static_cast<size_t>(i)];
                for (size_t i = 0; i < x.size(); ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(fusedX[i]), std::bit_cast<std::uint32_t>(plainX[i]))
                        << version << " x at " << i << ", start " << start << ", count " << count;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(fusedSum[i]), std::bit_cast<std::uint32_t>(plainSum[i]))
                        << version << " sum at " << i << ", start " << start << ", count " << count;
                }
            }
    });
}

TEST(TanhKernel, ActivatingIntoASumTouchesOnlyTheBlocksForEveryKind)
{
    // Frames 3…13 of 4 channels, summed into frames 1…11 of a wider signal: neither
    // block's rows lie one after another.
    for (const Activation::Kind kind : {Activation::Kind::Tanh, Activation::Kind::ReLU, Activation::Kind::Sigmoid}) {
        Signal a(4, 16), sum(4, 20);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-3.0f, 3.0f);
        for (float& v : a.reshaped()) v = u(rng);
        for (float& v : sum.reshaped()) v = u(rng);
        Signal plainA = a, plainSum = sum;
        const Activation activation(kind);
        activation.applyAndAdd(a.middleCols(3, 11), sum.middleCols(1, 11));
        activation.apply(plainA.middleCols(3, 11));
        plainSum.middleCols(1, 11) += plainA.middleCols(3, 11);
        ASSERT_EQ(a, plainA) << "kind " << static_cast<int>(kind);
        ASSERT_EQ(sum, plainSum) << "kind " << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace quillo::modelkit::detail
