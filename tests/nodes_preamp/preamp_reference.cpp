/*
 * Gives the preamp tests a double-precision yardstick: block-wise processing of a node in place,
 * sine generation, a single-bin Fourier coefficient with amplitude and dB conversions, and the
 * frequency response of a cascade of cookbook biquads. The tests measure a node's impulse response
 * with processInBlocks and dft, then compare it with response() over the points frequencyGrid
 * produces. dft keeps every sample at its absolute phase, so a window from the middle of a run
 * refers to the same time origin as the whole signal.
 */
#include "preamp_reference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillo::test {

// Feeds the node consecutive views of at most two channels, each `block` frames long except the
// last. For example, 1000 frames in blocks of 128 are seven full blocks and then one of 104. The
// pointer array lives on the stack, so nothing is allocated.
void processInBlocks(dsp::IAudioNode& node, Channels& signal, int32_t block) noexcept
{
    // Every channel is taken to have as many frames as the first.
    const auto frames = static_cast<int32_t>(signal.front().size());
    float* pointers[2] = {};
    const auto channels = static_cast<int32_t>(std::min<size_t>(signal.size(), 2));
    for (int32_t offset = 0; offset < frames; offset += block) {
        for (int32_t ch = 0; ch < channels; ++ch) pointers[ch] = signal[static_cast<size_t>(ch)].data() + offset;
        dsp::AudioBufferView view{pointers, channels, std::min(block, frames - offset)};
        node.process(view);
    }
}

// Starts at phase zero, so a whole number of periods in one run lets a following run continue the
// tone without a jump.
std::vector<float> sine(double hz, int32_t frames, float amplitude, double rate)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return out;
}

std::complex<double> dft(const std::vector<float>& signal, double hz, double rate, size_t from, size_t count)
{
    // A count of 0 means "to the end of the signal".
    if (count == 0) count = signal.size() - from;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> sum = 0.0;
    // The phase uses the absolute index from + i. For an impulse at frame 0 the result is the
    // transfer function at hz.
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(signal[from + i]) * std::polar(1.0, -w * static_cast<double>(from + i));
    return sum;
}

double amplitudeAt(const std::vector<float>& signal, double hz, size_t from, size_t count, double rate)
{
    // A sine of amplitude A over whole periods gives a coefficient of magnitude A·count/2. For
    // example, 0.5 at 1000 Hz over 480 frames (10 periods) gives 120, and 2 × 120 / 480 = 0.5.
    return 2.0 * std::abs(dft(signal, hz, rate, from, count)) / static_cast<double>(count);
}

// The floor turns zero into −600 dB instead of −infinity.
double toDb(double linear) { return 20.0 * std::log10(std::max(linear, 1e-30)); }

namespace {
std::complex<double> sectionResponse(const Section& s, double hz, double rate)
{
    const double f = std::min(s.hz, 0.49 * rate);
    // This is the cookbook A: half the dB in the exponent, because the peaking and shelf formulas
    // use A squared for the full gain.
    const double a = std::pow(10.0, s.db / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f / rate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * s.q);
    // This is 2√A·alpha for shelf slope 1, where alpha reduces to sin(w0)/√2.
    const double shelf = 2.0 * std::sqrt(a) * std::sin(w0) / std::sqrt(2.0);
    double b[3] = {1, 0, 0};
    double d[3] = {1, 0, 0};
    switch (s.type) {
    case Section::kLowPass:
        b[0] = b[2] = (1 - cw) / 2; b[1] = 1 - cw;
        d[0] = 1 + alpha; d[1] = -2 * cw; d[2] = 1 - alpha;
        break;
    case Section::kHighPass:
        b[0] = b[2] = (1 + cw) / 2; b[1] = -(1 + cw);
        d[0] = 1 + alpha; d[1] = -2 * cw; d[2] = 1 - alpha;
        break;
    case Section::kPeaking:
        b[0] = 1 + alpha * a; b[1] = -2 * cw; b[2] = 1 - alpha * a;
        d[0] = 1 + alpha / a; d[1] = -2 * cw; d[2] = 1 - alpha / a;
        break;
    case Section::kLowShelf:
        b[0] = a * ((a + 1) - (a - 1) * cw + shelf); b[1] = 2 * a * ((a - 1) - (a + 1) * cw);
        b[2] = a * ((a + 1) - (a - 1) * cw - shelf);
        d[0] = (a + 1) + (a - 1) * cw + shelf; d[1] = -2 * ((a - 1) + (a + 1) * cw);
        d[2] = (a + 1) + (a - 1) * cw - shelf;
        break;
    case Section::kHighShelf:
        b[0] = a * ((a + 1) + (a - 1) * cw + shelf); b[1] = -2 * a * ((a - 1) + (a + 1) * cw);
        b[2] = a * ((a + 1) + (a - 1) * cw - shelf);
        d[0] = (a + 1) - (a - 1) * cw + shelf; d[1] = 2 * ((a - 1) - (a + 1) * cw);
        d[2] = (a + 1) - (a - 1) * cw - shelf;
        break;
    }
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    // The ratio of the two polynomials in z⁻¹ on the unit circle, so b and d need no normalising
    // by d[0].
    return (b[0] + b[1] * z1 + b[2] * z2) / (d[0] + d[1] * z1 + d[2] * z2);
}
}  // namespace

std::complex<double> response(const std::vector<Section>& cascade, double hz, double rate)
{
    std::complex<double> h = 1.0;
    // An empty cascade gives 1.
    for (const Section& s : cascade) h *= sectionResponse(s, hz, rate);
    return h;
}

std::vector<double> frequencyGrid(double lo, double hi, int32_t count, const std::vector<double>& extra)
{
    std::vector<double> out;
    // Point k = 0 is lo and point count − 1 is hi. For example, 40 points from 30 Hz to 18000 Hz
    // step by a factor of about 1.178. The extra points are appended unsorted.
    for (int32_t k = 0; k < count; ++k) out.push_back(lo * std::pow(hi / lo, k / static_cast<double>(count - 1)));
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace quillo::test
