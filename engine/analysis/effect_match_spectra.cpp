/*
 * Reads excerpts, active frames and spectra from whole takes. findLoudestWindow and excerptAt cut
 * the loudest stretch. selectActiveFrames keeps the frame starts whose energy is near the loudest
 * frame's. averageLogSpectrum and transferSpectrum both take those starts at a quarter-frame hop
 * and a −30 dB bar, Hann-window each frame and transform it. One averages log power; the other
 * estimates reference over played per bin. hannLagWeight and biquadResponse are closed-form
 * helpers used when turning the transfer into an impulse response.
 */
#include "effect_match_spectra.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effect_match_fft.h"

namespace quillo::analysis {

namespace {
// Truncates toward zero, and a zero or negative product gives 0 samples.
size_t samplesFor(double sampleRate, double seconds)
{
    const double n = sampleRate * seconds;
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// One windowed frame of `length` samples from `start`, ready for the transform.
void windowFrame(const float* samples, const std::vector<double>& window, std::vector<float>& frame)
{
    // The caller must provide at least window.size() readable samples from `samples`, and a
    // `frame` at least that long.
    for (size_t i = 0; i < window.size(); ++i) frame[i] = static_cast<float>(samples[i] * window[i]);
}
}  // namespace

size_t findLoudestWindow(std::span<const float> samples, double sampleRate, double seconds)
{
    const size_t count = samples.size();
    // When the window covers the whole input, start 0 is returned and no search runs.
    const size_t m = std::min(samplesFor(sampleRate, seconds), count);
    if (m >= count) return 0;
    // Candidate starts are half a second apart. For example, a 10 s window over 30 s at 48 kHz
    // tests starts 0, 24000, … 960000: 41 candidates.
    const size_t hop = std::max<size_t>(1, samplesFor(sampleRate, 0.5));
    double best = -1.0;
    size_t bestStart = 0;
    for (size_t s = 0; s + m <= count; s += hop) {
        double energy = 0.0;
        // Every 16th sample stands for the energy, which is enough to rank windows. The strict
        // comparison below keeps the earliest start on a tie.
        for (size_t i = s; i < s + m; i += 16) energy += static_cast<double>(samples[i]) * samples[i];
        if (energy > best) {
            best = energy;
            bestStart = s;
        }
    }
    return bestStart;
}

std::vector<float> excerptAt(std::span<const float> samples, size_t start, double sampleRate, double seconds)
{
    // A start past the end yields an empty excerpt, and the length is clipped to what remains
    // after `start`.
    if (start >= samples.size()) return {};
    const size_t n = std::min(samplesFor(sampleRate, seconds), samples.size() - start);
    return std::vector<float>(samples.begin() + static_cast<ptrdiff_t>(start),
                              samples.begin() + static_cast<ptrdiff_t>(start + n));
}

std::vector<float> loudestExcerpt(std::span<const float> samples, double sampleRate, double seconds)
{
    return excerptAt(samples, findLoudestWindow(samples, sampleRate, seconds), sampleRate, seconds);
}

std::vector<size_t> selectActiveFrames(std::span<const float> samples, int32_t frameLength, int32_t hop,
                                       double thresholdDb)
{
    const size_t length = static_cast<size_t>(std::max(frameLength, 1));
    const size_t step = static_cast<size_t>(std::max(hop, 1));
    std::vector<size_t> starts;
    std::vector<double> energies;
    // Only whole frames are considered, so a trailing partial frame is never selected. Every 4th
    // sample stands for the frame's energy.
    for (size_t s = 0; s + length <= samples.size(); s += step) {
        double energy = 0.0;
        for (size_t i = s; i < s + length; i += 4) energy += static_cast<double>(samples[i]) * samples[i];
        starts.push_back(s);
        energies.push_back(energy);
    }
    const double loudest = energies.empty() ? 0.0 : *std::max_element(energies.begin(), energies.end());
    // The bar is relative to the loudest frame: −30 dB gives 0.001 × loudest. Frames of zero
    // energy are never kept, so an all-silent input gives no starts.
    const double threshold = std::pow(10.0, thresholdDb / 10.0) * loudest;
    std::vector<size_t> active;
    for (size_t i = 0; i < starts.size(); ++i)
        if (energies[i] > 0.0 && energies[i] >= threshold) active.push_back(starts[i]);
    return active;
}

std::vector<double> hannWindow(int32_t length)
{
    std::vector<double> w(static_cast<size_t>(std::max(length, 0)));
    // Dividing by `length` rather than length − 1 makes the window periodic: w[0] = 0 and the peak
    // of 1 falls at length/2.
    for (int32_t i = 0; i < length; ++i) w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / length);
    return w;
}

EffectSpectra averageLogSpectrum(std::span<const float> samples, double sampleRate, int32_t frameLength)
{
    EffectSpectra out;
    out.frameLength = frameLength;
    out.sampleRate = sampleRate;
    const auto bins = static_cast<size_t>(frameLength / 2 + 1);
    out.logSpectrum.assign(bins, 0.0);
    const std::vector<size_t> frames = selectActiveFrames(samples, frameLength, frameLength / 4, -30.0);
    const std::vector<double> window = hannWindow(frameLength);
    std::vector<float> frame(static_cast<size_t>(frameLength));
    std::vector<std::complex<double>> spectrum(bins);
    std::vector<double> power(bins);
    for (size_t start : frames) {
        windowFrame(samples.data() + start, window, frame);
        realForward(frame.data(), frameLength, spectrum.data());
        double loudest = 0.0;
        for (size_t k = 0; k < bins; ++k) {
            power[k] = std::norm(spectrum[k]);
            loudest = std::max(loudest, power[k]);
        }
        // Without this floor, near-empty bins would drag the log mean far down, so no bin sits
        // more than 70 dB under its frame's strongest.
        const double floor = 1e-7 * loudest + 1e-30;  // 70 dB below this frame's strongest bin
        for (size_t k = 0; k < bins; ++k) out.logSpectrum[k] += std::log(floor + power[k]);
    }
    out.frameCount = static_cast<int32_t>(frames.size());
    // With no active frame the log spectrum stays all zeros and frameCount is 0.
    if (out.frameCount > 0)
        for (double& v : out.logSpectrum) v /= out.frameCount;
    return out;
}

EffectSpectra transferSpectrum(std::span<const float> reference, std::span<const float> played, size_t count,
                               double sampleRate, int32_t frameLength)
{
    EffectSpectra out;
    out.frameLength = frameLength;
    out.sampleRate = sampleRate;
    const auto bins = static_cast<size_t>(frameLength / 2 + 1);
    count = std::min({count, reference.size(), played.size()});
    const std::vector<size_t> frames =
        selectActiveFrames(played.first(count), frameLength, frameLength / 4, -30.0);
    const std::vector<double> window = hannWindow(frameLength);
    std::vector<float> frame(static_cast<size_t>(frameLength));
    std::vector<std::complex<double>> a(bins), b(bins), cross(bins);
    out.playedPower.assign(bins, 0.0);
    for (size_t start : frames) {
        windowFrame(played.data() + start, window, frame);
        realForward(frame.data(), frameLength, a.data());
        windowFrame(reference.data() + start, window, frame);
        realForward(frame.data(), frameLength, b.data());
        for (size_t k = 0; k < bins; ++k) {
            cross[k] += b[k] * std::conj(a[k]);
            out.playedPower[k] += std::norm(a[k]);
        }
    }
    const double p = *std::max_element(out.playedPower.begin(), out.playedPower.end());
    out.transfer.resize(bins);
    double loudest = 0.0;
    for (size_t k = 0; k < bins; ++k) {
        // Dividing the summed cross-spectrum by the summed played power gives the
        // reference-over-played response. The 1e-6 × p term keeps bins 60 dB under the strongest
        // played bin from blowing up.
        out.transfer[k] = cross[k] / (out.playedPower[k] + 1e-6 * p + 1e-30);
        loudest = std::max(loudest, std::norm(out.transfer[k]));
    }
    out.logSpectrum.resize(bins);
    for (size_t k = 0; k < bins; ++k) out.logSpectrum[k] = std::log(std::norm(out.transfer[k]) + 1e-7 * loudest + 1e-30);
    out.frameCount = static_cast<int32_t>(frames.size());
    return out;
}

double hannLagWeight(double lag, double length) noexcept
{
    const double a = lag / length;
    if (a <= 0) return 1.0;
    if (a >= 1) return 0.0;
    const double t = 2.0 * std::numbers::pi * a;
    // The result is 1 at lag 0 and 0 from a full frame on. At half a frame, cos = −1 and sin = 0,
    // giving (2/3)(0.5 × 0.5) ≈ 0.167.
    return (2.0 / 3.0) * ((1.0 - a) * (1.0 + 0.5 * std::cos(t)) + 0.238732414637843 * std::sin(t));
}

std::complex<double> biquadResponse(BiquadKind kind, double cutoffHz, double q, double sampleRate,
                                    double frequencyHz) noexcept
{
    const double w0 = 2.0 * std::numbers::pi * cutoffHz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    double b0, b1;
    // Any kind other than kLowPass takes the high-pass coefficients. At DC a low-pass gives
    // 2(1−c)/(2−2c) = 1, and a high-pass numerator sums to 0.
    if (kind == BiquadKind::kLowPass) {
        b0 = (1.0 - c) / 2.0;
        b1 = 1.0 - c;
    } else {
        b0 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
    }
    const double b2 = b0;
    const double a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
    const double omega = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -omega), z2 = std::polar(1.0, -2.0 * omega);
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

}  // namespace quillo::analysis
