// The engine's FFTs against a naive DFT: the complex one in both precisions, and
// the real one of the convolution.
#include "complex_fft.h"
#include "real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace quillo::dsp;

namespace {

// Direct O(n²) reference. The exponent sign is −1 forward and +1 inverse, and only the inverse
// divides by n, so ComplexFft's inverse is expected to carry the 1/n scaling. Reducing k·t modulo
// n keeps the angle within one turn, which avoids precision loss for large index products.
std::vector<std::complex<double>> naiveDft(const std::vector<std::complex<double>>& x, bool inverse)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < n; ++t)
            sum += x[t] * std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k * t % n) / n);
        out[k] = inverse ? sum / static_cast<double>(n) : sum;
    }
    return out;
}

// Real and imaginary parts are drawn independently from [−1, 1); the seed makes each size's signal
// repeatable.
std::vector<std::complex<double>> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::complex<double>> x(n);
    for (auto& v : x) v = {u(rng), u(rng)};
    return x;
}

// Widens float results to double and returns the largest complex distance over the length of want.
template <typename T>
double largestError(const std::vector<std::complex<T>>& got, const std::vector<std::complex<double>>& want)
{
    double worst = 0.0;
    for (size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(std::complex<double>(got[i].real(), got[i].imag()) - want[i]));
    return worst;
}

}  // namespace

TEST(ComplexFft, MatchesANaiveDftInBothDirectionsAndBothPrecisions)
{
    // Sizes 1, 2, 4 … 64, each seeded with its own size; both tolerances grow with n.
    for (int64_t n = 1; n <= 64; n *= 2) {
        SCOPED_TRACE(n);
        const auto x = randomSignal(static_cast<size_t>(n), static_cast<unsigned>(n));
        for (const bool inverse : {false, true}) {
            const auto want = naiveDft(x, inverse);

            std::vector<std::complex<double>> d = x;
            ComplexFft<double> fftD(n);
            // Both transforms run in place on the buffer.
            inverse ? fftD.inverse(d.data()) : fftD.forward(d.data());
            EXPECT_LT(largestError(d, want), 1e-12 * n);

            std::vector<std::complex<float>> f(x.begin(), x.end());
            ComplexFft<float> fftF(n);
            inverse ? fftF.inverse(f.data()) : fftF.forward(f.data());
            EXPECT_LT(largestError(f, want), 1e-5 * n);
        }
    }
}

TEST(ComplexFft, InverseOfForwardReturnsTheInputAtALargeSize)
{
    // At 65536 points, a forward pass then an inverse pass must return the input within 1e-13, so
    // the inverse must undo the forward's scale.
    const int64_t n = int64_t{1} << 16;
    const auto x = randomSignal(static_cast<size_t>(n), 7);
    std::vector<std::complex<double>> y = x;
    const ComplexFft<double> fft(n);
    fft.forward(y.data());
    fft.inverse(y.data());
    EXPECT_LT(largestError(y, x), 1e-13);
}

// Zero, a negative length and the non-powers 3 and 12 must each make the constructor throw
// std::invalid_argument.
TEST(ComplexFft, RefusesALengthThatIsNotAPowerOfTwo)
{
    for (const int64_t n : {int64_t{0}, int64_t{-4}, int64_t{3}, int64_t{12}})
        EXPECT_THROW(ComplexFft<double>{n}, std::invalid_argument) << n;
}

TEST(RealFft, ForwardAndUnscaledInverseMatchANaiveDft)
{
    // Long enough to cross every kind of pass, with and without a last radix-2 one.
    for (int32_t n = 2; n <= 1024; n *= 2) {
        SCOPED_TRACE(n);
        const auto signal = randomSignal(static_cast<size_t>(n), 100u + static_cast<unsigned>(n));
        std::vector<std::complex<double>> realPart(signal.size());
        std::vector<float> in(signal.size());
        for (size_t i = 0; i < signal.size(); ++i) {
            in[i] = static_cast<float>(signal[i].real());
            // The reference DFT gets the float-rounded samples, so both sides see the same input.
            realPart[i] = in[i];
        }
        const auto want = naiveDft(realPart, false);

        RealFft fft;
        fft.prepare(n);
        // forward writes bins() real and imaginary parts to separate arrays and uses a
        // caller-owned complex work buffer of workSize() entries. prepare must run first to size
        // both.
        std::vector<float> re(static_cast<size_t>(fft.bins())), im(re.size()), back(in.size());
        std::vector<std::complex<float>> work(static_cast<size_t>(fft.workSize()));
        fft.forward(in.data(), re.data(), im.data(), work.data());
        for (int32_t k = 0; k < fft.bins(); ++k) {
            EXPECT_NEAR(re[static_cast<size_t>(k)], want[static_cast<size_t>(k)].real(), 1e-5 * n);
            EXPECT_NEAR(im[static_cast<size_t>(k)], want[static_cast<size_t>(k)].imag(), 1e-5 * n);
        }
        fft.inverse(re.data(), im.data(), back.data(), work.data());
        // The inverse is unscaled: the round trip returns n times the input, for example 8 × in[i]
        // at n = 8.
        for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(back[i], n * in[i], 1e-5 * n);
    }
}
