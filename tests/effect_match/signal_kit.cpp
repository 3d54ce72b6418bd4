/*
 * Makes the synthetic signals and simple reference processing used by the effect-match tests.
 * Generators seed their own std::mt19937 (pinkNoise uses a normal draw, the others uniform or
 * normal noise), so a seed fixes every sample. The helpers return new vectors and leave their
 * inputs untouched. A DoubleBiquad carries its own state, so each call to filtered runs a fresh
 * copy from zero. dumpWav writes a file only when an environment variable names a folder.
 */
#include "signal_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>

namespace quillo::test {

namespace {
// One plucked note added into `out` from `start`, ringing for at most `seconds`.
void addPluck(std::vector<float>& out, size_t start, double frequency, double velocity, double seconds,
              double sampleRate, std::mt19937& random)
{
    // The delay line is one period rounded to whole samples and at least 2 long. At 48 kHz and 440
    // Hz this gives lround(109.09) = 109 samples.
    const auto period = std::max<size_t>(2, static_cast<size_t>(std::lround(sampleRate / frequency)));
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> line(period);
    for (double& v : line) v = uniform(random) * velocity;
    // −30 dB a second whatever the pitch, on top of the averaging filter's own loss.
    const double loss = std::pow(10.0, -30.0 / 20.0 / sampleRate);
    // The note is clipped at the buffer's end. A start past the end gives a length of 0, so
    // nothing is written.
    const size_t length = std::min(out.size() - std::min(out.size(), start), static_cast<size_t>(seconds * sampleRate));
    double previous = 0.0, gain = 1.0;
    for (size_t i = 0; i < length; ++i) {
        const size_t k = i % period;
        const double y = line[k];
        out[start + i] += static_cast<float>(y * gain);
        // The two-point average is written back into the line, so each pass through the period is
        // low-passed once more and high partials fade faster than the fundamental.
        line[k] = 0.5 * (y + previous);
        previous = y;
        // The gain falls by `loss` every sample, so the level drops 30 dB each second regardless
        // of period.
        gain *= loss;
    }
}
}  // namespace

std::vector<float> pluckPhrase(double seconds, double sampleRate, uint32_t seed, PhraseStyle style)
{
    std::vector<float> out(static_cast<size_t>(seconds * sampleRate), 0.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Pitch is log-uniform, so each octave between 82 and 660 Hz is equally likely.
    const auto pitch = [&] { return 82.0 * std::pow(660.0 / 82.0, unit(random)); };
    const auto velocity = [&] { return 0.25 + 0.35 * unit(random); };
    double t = 0.05;
    while (t < seconds) {
        if (style == PhraseStyle::kBusy) {
            addPluck(out, static_cast<size_t>(t * sampleRate), pitch(), velocity(), 2.5, sampleRate, random);
            t += 0.25 + 0.25 * unit(random);
        } else {
            // unit() is below 1, so notes is 2, 3 or 4.
            const int notes = 2 + static_cast<int>(unit(random) * 3.0);
            for (int n = 0; n < notes && t < seconds; ++n) {
                addPluck(out, static_cast<size_t>(t * sampleRate), pitch(), velocity(), 3.5, sampleRate, random);
                t += 0.25 + 0.25 * unit(random);
            }
            t += 1.5 + 0.5 * unit(random);
        }
    }
    return out;
}

std::vector<float> pinkNoise(double seconds, double sampleRate, uint32_t seed, float targetRms)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<float> out(static_cast<size_t>(seconds * sampleRate));
    // Paul Kellet's refined filter: within 0.05 dB of −3 dB/octave above 10 Hz at 44.1 kHz.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (float& v : out) {
        const double white = normal(random);
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        v = static_cast<float>(b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362);
        // b6 is set after it is used, so it adds the previous sample's white value: a one-sample
        // delayed term.
        b6 = white * 0.115926;
    }
    const double r = rms(out);
    // The result is scaled so its RMS equals targetRms. For example, r = 0.2 and targetRms = 0.1
    // halve every sample.
    for (float& v : out) v = static_cast<float>(v * targetRms / r);
    return out;
}

std::vector<float> darkNoise(double seconds, double sampleRate, uint32_t seed)
{
    std::vector<float> x = pinkNoise(seconds, sampleRate, seed);
    // A new DoubleBiquad is built on each pass, so the second section starts from zero state
    // rather than where the first ended.
    for (int i = 0; i < 2; ++i) x = filtered(x, DoubleBiquad(DoubleBiquad::kLowPass, 1500, 0.707, 0, sampleRate));
    return x;
}

std::vector<float> noiseBursts(double seconds, double sampleRate, uint32_t seed, double firstSeconds,
                               double burstSeconds, double periodSeconds)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<float> out(static_cast<size_t>(seconds * sampleRate), 0.0f);
    const auto burst = static_cast<size_t>(burstSeconds * sampleRate);
    // Only bursts that fit whole inside `seconds` are written. With 20 s, first 0.5, burst 0.8 and
    // period 2.0, the starts are 0.5, 2.5, …, 18.5: ten bursts.
    for (double t = firstSeconds; t + burstSeconds <= seconds; t += periodSeconds) {
        const auto start = static_cast<size_t>(t * sampleRate);
        for (size_t i = 0; i < burst; ++i)
            out[start + i] = static_cast<float>(uniform(random) * std::pow(10.0, -2.0 * i / burst));
    }
    return out;
}

std::vector<float> expDecayNoise(double t60Seconds, double sampleRate, double seconds, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 0.3);
    std::vector<float> out(static_cast<size_t>(seconds * sampleRate));
    // At t = T60 the factor is 10^−3, which is −60 dB. Samples are normal with standard deviation
    // 0.3 before the decay.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(normal(random) * std::pow(10.0, -3.0 * (i / sampleRate) / t60Seconds));
    return out;
}

DoubleBiquad::DoubleBiquad(Kind kind, double frequencyHz, double q, double gainDb, double sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    const double c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    // `a` is the square root of the linear gain. Only the peaking and shelf branches use it.
    const double a = std::pow(10.0, gainDb / 40.0);
    double n0, n1, n2, d0, d1, d2;
    switch (kind) {
    case kLowPass: n0 = n2 = (1 - c) / 2; n1 = 1 - c; d0 = 1 + alpha; d1 = -2 * c; d2 = 1 - alpha; break;
    case kHighPass: n0 = n2 = (1 + c) / 2; n1 = -(1 + c); d0 = 1 + alpha; d1 = -2 * c; d2 = 1 - alpha; break;
    case kPeaking:
        n0 = 1 + alpha * a; n1 = -2 * c; n2 = 1 - alpha * a;
        d0 = 1 + alpha / a; d1 = -2 * c; d2 = 1 - alpha / a;
        break;
    // Any other kind, in practice kLowShelf, gets the shelf formulas.
    default: {
        const double s = 2 * std::sqrt(a) * alpha;
        n0 = a * ((a + 1) - (a - 1) * c + s); n1 = 2 * a * ((a - 1) - (a + 1) * c); n2 = a * ((a + 1) - (a - 1) * c - s);
        d0 = (a + 1) + (a - 1) * c + s; d1 = -2 * ((a - 1) + (a + 1) * c); d2 = (a + 1) + (a - 1) * c - s;
    }
    }
    // Every coefficient is divided by d0, so process() assumes a leading denominator coefficient
    // of 1.
    b0 = n0 / d0; b1 = n1 / d0; b2 = n2 / d0; a1 = d1 / d0; a2 = d2 / d0;
}

double DoubleBiquad::process(double x) noexcept
{
    // Direct form I: two past inputs and two past outputs are kept as separate state.
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
}

// `section` is taken by value, so each call filters from zero state and the caller's object is
// unchanged.
std::vector<float> filtered(std::span<const float> x, DoubleBiquad section)
{
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(section.process(x[i]));
    return out;
}

std::vector<float> convolve(std::span<const float> x, std::span<const float> h)
{
    if (x.empty() || h.empty()) return {};
    std::vector<double> acc(x.size() + h.size() - 1, 0.0);
    for (size_t j = 0; j < h.size(); ++j) {
        // Zero taps are skipped. This only saves time, because a zero tap adds nothing.
        if (h[j] == 0.0f) continue;
        for (size_t i = 0; i < x.size(); ++i) acc[i + j] += static_cast<double>(x[i]) * h[j];
    }
    return std::vector<float>(acc.begin(), acc.end());
}

std::vector<float> added(std::span<const float> a, std::span<const float> b)
{
    // The output has the longer length. The shorter input counts as zeros past its end.
    std::vector<float> out(std::max(a.size(), b.size()), 0.0f);
    for (size_t i = 0; i < a.size(); ++i) out[i] += a[i];
    for (size_t i = 0; i < b.size(); ++i) out[i] += b[i];
    return out;
}

std::vector<float> scaled(std::span<const float> x, float gain)
{
    std::vector<float> out(x.begin(), x.end());
    for (float& v : out) v *= gain;
    return out;
}

double rms(std::span<const float> x)
{
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    // An empty span gives 0 rather than dividing by zero.
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

void dumpWav(const char* name, std::span<const float> x, double sampleRate)
{
    const char* folder = std::getenv("QUILLO_TEST_WAV_DIR");
    if (folder == nullptr) return;
    std::ofstream file(std::string(folder) + "/" + name + ".wav", std::ios::binary);
    const auto put32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    // Four bytes per float sample. 36 + bytes is the RIFF size: the whole file minus the 8-byte
    // RIFF header.
    const auto bytes = static_cast<uint32_t>(x.size() * 4);
    file.write("RIFF", 4); put32(36 + bytes); file.write("WAVEfmt ", 8);
    // fmt chunk of 16 bytes: format 3 (IEEE float), one channel, the integer sample rate, and a
    // byte rate of rate × 4.
    put32(16); put16(3); put16(1); put32(static_cast<uint32_t>(sampleRate)); put32(static_cast<uint32_t>(sampleRate) * 4);
    // Block align 4 and 32 bits per sample, then the data chunk header and the raw float samples
    // as they lie in memory.
    put16(4); put16(32); file.write("data", 4); put32(bytes);
    file.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(bytes));
}

}  // namespace quillo::test
