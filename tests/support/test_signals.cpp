/*
 * Builds deterministic test signals and double-precision reference filters that analysis tests
 * compare against. The noise generators draw from a seeded Mersenne Twister, so one seed always
 * yields the same samples. The three biquad factories compute cookbook coefficients and hand them
 * to one normalising helper. Each resulting section can report its exact magnitude at a frequency
 * or filter a buffer from rest.
 */
#include "test_signals.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace quillo::test {

std::vector<float> whiteNoise(size_t samples, uint32_t seed, double amplitude)
{
    std::mt19937 rng(seed);
    // The generator and distribution are built fresh on each call, so the output depends only on
    // seed, length and amplitude.
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    std::vector<float> out(samples);
    for (float& x : out) x = static_cast<float>(u(rng));
    return out;
}

std::vector<float> pinkNoise(size_t samples, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> out(samples);
    for (float& x : out) {
        const double w = u(rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        // b6 is updated after the output is formed, so its term enters one sample late.
        x = static_cast<float>(0.05 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362));
        b6 = w * 0.115926;
    }
    return out;
}

namespace {
// Divides every coefficient by a0, so the section keeps a leading denominator coefficient of 1,
// which magnitudeDb and filter both assume.
ReferenceBiquad normalised(double rate, double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {rate, b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}
}  // namespace

ReferenceBiquad ReferenceBiquad::peaking(double rate, double hz, double q, double gainDb)
{
    // a is the square root of the linear gain: +6 dB gives about 1.41, and the peak's magnitude at
    // hz is a squared, the full gain.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    return normalised(rate, 1 + alpha * a, -2 * std::cos(w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w),
                      1 - alpha / a);
}

ReferenceBiquad ReferenceBiquad::lowShelf(double rate, double hz, double gainDb)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / 2.0 * std::sqrt(2.0);  // slope 1
    const double c = std::cos(w);
    const double r = 2.0 * std::sqrt(a) * alpha;
    return normalised(rate, a * ((a + 1) - (a - 1) * c + r), 2 * a * ((a - 1) - (a + 1) * c),
                      a * ((a + 1) - (a - 1) * c - r), (a + 1) + (a - 1) * c + r, -2 * ((a - 1) + (a + 1) * c),
                      (a + 1) + (a - 1) * c - r);
}

ReferenceBiquad ReferenceBiquad::highShelf(double rate, double hz, double gainDb)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / 2.0 * std::sqrt(2.0);
    const double c = std::cos(w);
    const double r = 2.0 * std::sqrt(a) * alpha;
    return normalised(rate, a * ((a + 1) + (a - 1) * c + r), -2 * a * ((a - 1) + (a + 1) * c),
                      a * ((a + 1) + (a - 1) * c - r), (a + 1) - (a - 1) * c + r, 2 * ((a - 1) - (a + 1) * c),
                      (a + 1) - (a - 1) * c - r);
}

double ReferenceBiquad::magnitudeDb(double hz) const
{
    // Evaluates the transfer function on the unit circle with z1 = e^(-jω); at hz = 0 both powers
    // are 1, giving the DC gain.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return 20.0 * std::log10(std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2)));
}

std::vector<float> ReferenceBiquad::filter(std::span<const float> x) const
{
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = static_cast<float>(v);
    }
    return y;
}

std::vector<double> convolve(std::span<const float> x, std::span<const float> h)
{
    if (x.empty() || h.empty()) return {};
    // The output has x + h − 1 samples: a 4-sample x and a 3-sample h give 6; either one empty
    // gives an empty result.
    std::vector<double> y(x.size() + h.size() - 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < h.size(); ++j) y[i + j] += static_cast<double>(x[i]) * h[j];
    return y;
}

}  // namespace quillo::test
