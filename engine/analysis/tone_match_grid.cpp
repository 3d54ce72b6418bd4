/*
 * Builds the logarithmic frequency grid and carries linear FFT power spectra onto it, then does
 * the curve arithmetic later steps need: clipped moving means, band sums and means, and an RMS
 * error over third-octave bands. Each function takes the grid as a span and expects `values`,
 * `curve` and `coverage` to hold one entry per grid point. None of them keeps state, so they can
 * be called in any order.
 */
#include "tone_match_grid.h"

#include <algorithm>
#include <cmath>

namespace quillo::analysis {

namespace {
constexpr int32_t kLastBin = 4096;  // bins of an 8192-point frame: 0..4096
}

std::vector<double> toneMatchGrid()
{
    std::vector<double> grid(kToneMatchGridPoints);
    for (int32_t i = 0; i < kToneMatchGridPoints; ++i)
        grid[static_cast<size_t>(i)] =
            kToneMatchGridStartHz * std::pow(2.0, static_cast<double>(i) / kToneMatchGridPointsPerOctave);
    return grid;
}

std::vector<double> spectrumOnGrid(std::span<const double> bins, double rate, std::span<const double> grid)
{
    std::vector<double> out(grid.size(), 0.0);
    if (!(rate > 0.0)) return out;
    const double binHz = rate / 8192.0;
    // Each grid point gathers the bins within a factor 2^(1/96) of it, a window 1/48 octave wide
    // in all. At 48 kHz, with bins 5.859 Hz apart, the point at 10 kHz spans bins 1695..1719 and
    // takes the mean of those 25.
    const double halfBand = std::pow(2.0, 1.0 / 96.0);
    for (size_t g = 0; g < grid.size(); ++g) {
        const double f = grid[g];
        if (f >= rate / 2.0) continue;
        // Below Nyquist f / binHz < 4096, so every index below stays in range.
        const double lo = std::ceil(f / halfBand / binHz);
        const double hi = std::min(std::floor(f * halfBand / binHz), static_cast<double>(kLastBin));
        // Low points fall between bins. At 48 kHz, 20 Hz sits at bin position 3.413, so lo = 4
        // exceeds hi = 3, and the value is interpolated 41.3 % of the way from bin 3 to bin 4.
        if (lo <= hi && lo >= 0.0) {
            double sum = 0.0;
            for (auto k = static_cast<int32_t>(lo); k <= static_cast<int32_t>(hi); ++k) sum += bins[static_cast<size_t>(k)];
            out[g] = sum / (hi - lo + 1.0);
        } else {
            const double position = f / binHz;
            const auto l = static_cast<int32_t>(std::floor(position));
            const double a = bins[static_cast<size_t>(std::min(l, kLastBin))];
            const double b = bins[static_cast<size_t>(std::min(l + 1, kLastBin))];
            out[g] = a + (b - a) * (position - l);
        }
    }
    return out;
}

std::vector<double> movingMean(std::span<const double> values, int32_t halfWidth)
{
    const auto n = static_cast<int64_t>(values.size());
    std::vector<double> out(values.size());
    for (int64_t i = 0; i < n; ++i) {
        // Near the ends the window is cut short instead of padded. With halfWidth 2, the first
        // output is the mean of values 0..2 over three points.
        const int64_t from = std::max<int64_t>(0, i - halfWidth);
        const int64_t to = std::min<int64_t>(n - 1, i + halfWidth);
        double sum = 0.0;
        for (int64_t j = from; j <= to; ++j) sum += values[static_cast<size_t>(j)];
        out[static_cast<size_t>(i)] = sum / static_cast<double>(to - from + 1);
    }
    return out;
}

namespace {
struct BandTotal {
    double sum = 0.0;
    int32_t points = 0;
};

BandTotal totalInBand(std::span<const double> values, std::span<const double> grid, double lowHz, double highHz)
{
    BandTotal total;
    for (size_t i = 0; i < grid.size(); ++i) {
        // The band is half-open: a grid point exactly at highHz belongs to the next band, so
        // adjacent bands never count a point twice.
        if (grid[i] >= lowHz && grid[i] < highHz) {
            total.sum += values[i];
            ++total.points;
        }
    }
    return total;
}
}  // namespace

double sumInBand(std::span<const double> values, std::span<const double> grid, double lowHz, double highHz)
{
    return totalInBand(values, grid, lowHz, highHz).sum;
}

double meanInBand(std::span<const double> values, std::span<const double> grid, double lowHz, double highHz)
{
    const BandTotal total = totalInBand(values, grid, lowHz, highHz);
    return total.points > 0 ? total.sum / total.points : 0.0;
}

double thirdOctaveBandError(std::span<const double> curve, std::span<const double> coverage,
                            std::span<const double> grid)
{
    static constexpr double kCentres[] = {80,   100,  125,  160,  200,  250,  315,  400,  500,  630, 800,
                                          1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000};
    // Each band reaches a factor 2^(1/6) either side of its centre, one third of an octave in all.
    // At 1 kHz that is 891..1122 Hz, about 16 grid points.
    const double halfBand = std::pow(2.0, 1.0 / 6.0);
    double sumSquares = 0.0;
    int32_t counted = 0;
    for (const double centre : kCentres) {
        double value = 0.0;
        double weight = 0.0;
        int32_t points = 0;
        for (size_t i = 0; i < grid.size(); ++i) {
            if (grid[i] >= centre / halfBand && grid[i] < centre * halfBand) {
                value += curve[i];
                weight += coverage[i];
                ++points;
            }
        }
        // A band with too little coverage is left out of both the sum and the count rather than
        // being counted as zero error.
        if (points == 0 || weight / points < 0.5) continue;
        const double mean = value / points;
        sumSquares += mean * mean;
        ++counted;
    }
    return counted > 0 ? std::sqrt(sumSquares / counted) : 0.0;
}

}  // namespace quillo::analysis
