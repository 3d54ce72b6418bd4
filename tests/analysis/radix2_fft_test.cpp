// The transform against a naive DFT, and the round trip back.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/radix2_fft.h"

namespace quillo::analysis {
namespace {

using Complex = std::complex<double>;

// Seeding with the length gives each size its own reproducible signal; real and imaginary parts
// are drawn from [-1, 1).
std::vector<Complex> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> x(n);
    for (auto& v : x) v = {u(rng), u(rng)};
    return x;
}

// Direct O(n²) transform with exponent sign -1 forward and +1 inverse, the inverse scaled by 1/n.
// Reducing k*j modulo n keeps the angle small to limit rounding.
std::vector<Complex> naiveDft(const std::vector<Complex>& x, bool inverse)
{
    const size_t n = x.size();
    std::vector<Complex> out(n);
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k) {
        Complex sum = 0;
        for (size_t j = 0; j < n; ++j)
            sum += x[j] * std::polar(1.0, sign * 2.0 * std::numbers::pi * double((k * j) % n) / double(n));
        out[k] = inverse ? sum / double(n) : sum;
    }
    return out;
}

TEST(Radix2Fft, MatchesTheDefinitionBothWays)
{
    // Lengths 2, 4, …, 256. The tolerance grows with n, e.g. 2.56e-9 at 256, since rounding
    // accumulates over more stages.
    for (size_t n = 2; n <= 256; n *= 2) {
        for (bool inverse : {false, true}) {
            const auto x = randomSignal(n, static_cast<unsigned>(n));
            auto y = x;
            radix2Fft(y, inverse);
            const auto expected = naiveDft(x, inverse);
            for (size_t k = 0; k < n; ++k)
                ASSERT_LT(std::abs(y[k] - expected[k]), 1e-11 * double(n)) << "n=" << n << " k=" << k;
        }
    }
}

TEST(Radix2Fft, ForwardThenInverseGivesTheInputBack)
{
    // 16384 samples; getting them back within 1e-12 also shows that the inverse carries the 1/n
    // scaling.
    const auto x = randomSignal(1 << 14, 7);
    auto y = x;
    radix2Fft(y, false);
    radix2Fft(y, true);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_LT(std::abs(y[i] - x[i]), 1e-12) << i;
}

TEST(Radix2Fft, ShortAndBadLengths)
{
    // A single sample is its own transform either way. Length 3 is not a power of two and must
    // throw.
    std::vector<Complex> one{{3.0, -1.0}};
    radix2Fft(one, true);
    EXPECT_EQ(one[0], Complex(3.0, -1.0));
    std::vector<Complex> three(3);
    EXPECT_THROW(radix2Fft(three, false), std::invalid_argument);
}

}  // namespace
}  // namespace quillo::analysis
