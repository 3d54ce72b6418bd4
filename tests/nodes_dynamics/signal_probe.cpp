/*
 * Implements the shared probes. It drives a node in place over planar buffers block by block,
 * builds impulse and sine test signals, and measures impulse responses by evaluating the DFT at
 * single frequencies. peakHz and notchesHz both scan a logarithmic grid with 0.2 percent steps,
 * and peakHz then refines its best grid point by golden-section search.
 */
#include "signal_probe.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace quillo::test {

dsp::ProcessSpec specFor(int32_t channels, int32_t maxBlock, double rate)
{
    dsp::ProcessSpec spec;
    spec.sampleRate = rate;
    spec.maxBlockSize = maxBlock;
    spec.numChannels = channels;
    return spec;
}

void processInBlocks(dsp::IAudioNode& node, Channels& signal, int32_t block) noexcept
{
    // A fixed array keeps the loop free of heap use. Channels beyond the 16th are left
    // unprocessed.
    float* pointers[16];
    const int32_t channels = std::min<int32_t>(static_cast<int32_t>(signal.size()), 16);
    // The frame count is taken from channel 0, so every channel must be at least that long.
    const int32_t frames = signal.empty() ? 0 : static_cast<int32_t>(signal[0].size());
    for (int32_t offset = 0; offset < frames; offset += block) {
        for (int32_t ch = 0; ch < channels; ++ch) pointers[ch] = signal[static_cast<size_t>(ch)].data() + offset;
        // The last block is short when frames is not a multiple of block. For example, 1000 frames
        // in blocks of 128 give seven full blocks and one of 104.
        dsp::AudioBufferView view{pointers, channels, std::min(block, frames - offset)};
        node.process(view);
    }
}

void processMono(dsp::IAudioNode& node, std::vector<float>& signal, int32_t block) noexcept
{
    const int32_t frames = static_cast<int32_t>(signal.size());
    for (int32_t offset = 0; offset < frames; offset += block) {
        float* pointer = signal.data() + offset;
        dsp::AudioBufferView view{&pointer, 1, std::min(block, frames - offset)};
        node.process(view);
    }
}

std::vector<float> impulse(int32_t frames, float height)
{
    std::vector<float> out(static_cast<size_t>(frames), 0.0f);
    // Zero frames gives an empty vector with no impulse.
    if (frames > 0) out[0] = height;
    return out;
}

std::vector<float> sine(double hz, int32_t frames, float amplitude, double rate)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
    return out;
}

double magnitudeDb(const std::vector<float>& ir, double hz, double rate)
{
    // Rotating phasor in double keeps the sum accurate over long responses.
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / rate);
    // The sum covers only the given samples, so a response still ringing at its end is truncated.
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (float v : ir) {
        sum += static_cast<double>(v) * phasor;
        phasor *= step;
    }
    return toDb(std::abs(sum));
}

double peakHz(const std::vector<float>& ir, double loHz, double hiHz, double rate)
{
    double best = loHz;
    double bestDb = -1e300;
    // From 100 to 6000 Hz this grid has about 2050 points.
    const double ratio = 1.002;
    for (double f = loHz; f <= hiHz; f *= ratio) {
        const double db = magnitudeDb(ir, f, rate);
        if (db > bestDb) {
            bestDb = db;
            best = f;
        }
    }
    // Golden-section refinement inside the neighbouring grid cells.
    double a = best / ratio;
    double b = best * ratio;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 40; ++i) {
        const double c = b - g * (b - a);
        const double d = a + g * (b - a);
        if (magnitudeDb(ir, c, rate) > magnitudeDb(ir, d, rate)) b = d;
        else a = c;
    }
    return 0.5 * (a + b);
}

std::vector<double> notchesHz(const std::vector<float>& ir, double loHz, double hiHz, double depthDb, double rate)
{
    std::vector<double> freqs;
    std::vector<double> dbs;
    for (double f = loHz; f <= hiHz; f *= 1.002) {
        freqs.push_back(f);
        dbs.push_back(magnitudeDb(ir, f, rate));
    }
    std::vector<double> found;
    // The threshold is relative to the largest sampled value over the whole range, not to the
    // neighbouring maxima.
    const double top = *std::max_element(dbs.begin(), dbs.end());
    for (size_t i = 1; i + 1 < dbs.size(); ++i) {
        // The strict test on the left and non-strict test on the right count a flat two-point
        // bottom once, at its first point. The two grid ends are never reported.
        if (dbs[i] < dbs[i - 1] && dbs[i] <= dbs[i + 1] && dbs[i] < top - depthDb) found.push_back(freqs[i]);
    }
    return found;
}

// The floor makes silence read as −600 dB instead of −infinity.
double toDb(double linear) { return 20.0 * std::log10(std::max(linear, 1e-30)); }

bool hasSubnormal(const std::vector<float>& samples)
{
    return std::any_of(samples.begin(), samples.end(),
                       [](float v) { return std::fpclassify(v) == FP_SUBNORMAL; });
}

}  // namespace quillo::test
