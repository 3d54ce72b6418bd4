/*
 * Turns a dB correction curve on the tone-match grid into minimum-phase FIR taps, using the real
 * cepstrum on a kCorrectionDesignSize-point transform. It then measures the magnitude response of
 * the taps on the same grid. Finally it rescales taps and response together, so that the power
 * gain, weighted by played power times frequency over 100 Hz to 5 kHz, becomes 0 dB. The analysis
 * calls the three functions in that order, and the last one changes both vectors in place.
 */
#include "tone_match_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "dsp/complex_fft.h"
#include "tone_match_grid.h"

namespace quillo::analysis {

namespace {
constexpr int32_t kN = kCorrectionDesignSize;
constexpr int32_t kHalf = kN / 2;

// The curve at frequency f, interpolated linearly on the grid's log axis.
double curveAt(std::span<const double> grid, std::span<const double> curveDb, double f)
{
    // Below 1 Hz or at or below the first grid point the first value holds; at or above the last
    // grid point the last value holds.
    if (f < 1.0 || f <= grid.front()) return curveDb.front();
    if (f >= grid.back()) return curveDb.back();
    // p is the fractional grid index. The grid is treated as evenly spaced on log2, with
    // kToneMatchGridPointsPerOctave points per octave, so one octave above the first point gives
    // exactly that count.
    const double p = std::log2(f / grid.front()) * kToneMatchGridPointsPerOctave;
    const auto e = static_cast<size_t>(std::floor(p));
    // This guards against rounding that would index past the end near the top of the grid.
    if (e + 1 >= curveDb.size()) return curveDb.back();
    return curveDb[e] + (curveDb[e + 1] - curveDb[e]) * (p - static_cast<double>(e));
}
}  // namespace

std::vector<float> designCorrectionFilter(std::span<const double> grid, std::span<const double> curveDb, double rate,
                                          int32_t length)
{
    if (length < 1 || length > kN) throw std::invalid_argument("correction filter length out of range");
    const dsp::ComplexFft<double> fft(kN);
    std::vector<std::complex<double>> x(kN);
    // A real, even log-magnitude spectrum...
    for (int32_t i = 0; i <= kHalf; ++i) {
        const double d = curveAt(grid, curveDb, i * rate / kN);
        // Converts dB to natural-log magnitude: 6 dB becomes ln10 × 6 / 20 ≈ 0.691.
        const double logMagnitude = std::numbers::ln10 * d / 20.0;
        x[static_cast<size_t>(i)] = logMagnitude;
        // The mirror makes the spectrum even, so its cepstrum is real.
        if (i > 0 && i < kHalf) x[static_cast<size_t>(kN - i)] = logMagnitude;
    }
    // ...its real cepstrum, folded onto positive quefrencies, gives the log
    // spectrum of the minimum-phase filter with that magnitude.
    fft.inverse(x.data());
    for (int32_t i = 0; i < kN; ++i) {
        const double re = x[static_cast<size_t>(i)].real();
        // Keeps quefrencies 0 and N/2, doubles 1 to N/2 − 1 and zeroes the rest. The resulting
        // causal cepstrum carries the same magnitude with minimum phase.
        x[static_cast<size_t>(i)] = (i == 0 || i == kHalf) ? re : (i < kHalf ? 2.0 * re : 0.0);
    }
    fft.forward(x.data());
    // The exponential gives back the requested magnitude, now paired with its minimum phase.
    for (auto& z : x) z = std::exp(z);
    fft.inverse(x.data());

    std::vector<float> taps(static_cast<size_t>(length));
    // For length 2048 the fade starts at tap 1536. Below 4 taps the fade is 0, and the condition j
    // ≥ length never holds, so there is no division by zero.
    const int32_t fade = length / 4;
    for (int32_t j = 0; j < length; ++j) {
        double gain = 1.0;
        if (j >= length - fade) gain = 0.5 + 0.5 * std::cos(std::numbers::pi * (j - length + fade) / fade);
        taps[static_cast<size_t>(j)] = static_cast<float>(x[static_cast<size_t>(j)].real() * gain);
    }
    return taps;
}

std::vector<double> measureFilterResponse(std::span<const float> taps, double rate, std::span<const double> grid)
{
    const dsp::ComplexFft<double> fft(kN);
    std::vector<std::complex<double>> x(kN);
    // Taps past kN are ignored, and shorter tap sets are zero-padded.
    const size_t n = std::min(taps.size(), static_cast<size_t>(kN));
    for (size_t i = 0; i < n; ++i) x[i] = taps[i];
    fft.forward(x.data());
    std::vector<double> magnitude(kHalf + 1);
    for (int32_t k = 0; k <= kHalf; ++k)
        magnitude[static_cast<size_t>(k)] = std::hypot(x[static_cast<size_t>(k)].real(), x[static_cast<size_t>(k)].imag());

    std::vector<double> responseDb(grid.size());
    for (size_t g = 0; g < grid.size(); ++g) {
        const double b = grid[g] * kN / rate;
        double m = magnitude[kHalf];
        // A negative, NaN or at-or-above-Nyquist bin falls back to the Nyquist magnitude.
        if (b >= 0.0 && b < kHalf) {  // also keeps the cast below in range for any rate
            const auto i = static_cast<size_t>(b);
            m = magnitude[i] + (magnitude[i + 1] - magnitude[i]) * (b - static_cast<double>(i));
        }
        // The floor limits the response to −240 dB.
        responseDb[g] = 20.0 * std::log10(std::max(m, 1e-12));
    }
    return responseDb;
}

double normalizeFilterLevel(std::vector<float>& taps, std::vector<double>& responseDb, std::span<const double> grid,
                            std::span<const double> playedPower)
{
    double weighted = 0.0;
    double plain = 0.0;
    for (size_t i = 0; i < grid.size(); ++i) {
        const double f = grid[i];
        if (f < 100.0 || f >= 5000.0) continue;
        weighted += std::pow(10.0, responseDb[i] / 10.0) * f * playedPower[i];
        plain += f * playedPower[i];
    }
    // With no weight in the band, the level is left alone and 0 is returned.
    if (!(weighted > 0.0 && plain > 0.0)) return 0.0;
    const double q = 10.0 * std::log10(weighted / plain);
    // q = 3 dB scales the taps by about 0.708 and lowers the response by 3 dB.
    const double gain = std::pow(10.0, -q / 20.0);
    for (float& t : taps) t = static_cast<float>(t * gain);
    for (double& r : responseDb) r -= q;
    return q;
}

}  // namespace quillo::analysis
