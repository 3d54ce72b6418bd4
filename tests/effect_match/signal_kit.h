#pragma once
// Test-only signals and independent references for the effect-match tests. All
// deterministic: the same seed gives the same samples.
#include <cstdint>
#include <span>
#include <vector>

namespace quillo::test {

enum class PhraseStyle {
    kBusy,      // a note every 0.25–0.5 s: for the delay and the chorus
    kPhrased,   // 2–4 notes, then 1.5–2 s of silence: every group ends in a free decay
};

// Plucked-string notes (82–660 Hz, random velocities) from a Karplus–Strong string
// whose level falls about 30 dB a second. Peak near 0.5.
std::vector<float> pluckPhrase(double seconds, double sampleRate, uint32_t seed, PhraseStyle style);

std::vector<float> pinkNoise(double seconds, double sampleRate, uint32_t seed, float rms = 0.1f);

// Pink noise under two 1.5 kHz low-pass sections: broadband enough for a cepstrum,
// with no pitch of its own, so an echo's cepstral peak is broad and stands alone.
std::vector<float> darkNoise(double seconds, double sampleRate, uint32_t seed);

// White-noise bursts of `burstSeconds` every `periodSeconds`, the first at
// `firstSeconds`, each falling 40 dB over the burst.
std::vector<float> noiseBursts(double seconds, double sampleRate, uint32_t seed, double firstSeconds,
                               double burstSeconds, double periodSeconds);

// Noise whose amplitude falls by 10^(−3t/T60): a reverb tail with a known decay.
std::vector<float> expDecayNoise(double t60Seconds, double sampleRate, double seconds, uint32_t seed);

// Cookbook section in double precision, run directly.
struct DoubleBiquad {
    enum Kind { kLowPass, kHighPass, kPeaking, kLowShelf };
    DoubleBiquad(Kind kind, double frequencyHz, double q, double gainDb, double sampleRate);
    double process(double x) noexcept;
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};
std::vector<float> filtered(std::span<const float> x, DoubleBiquad section);

// Direct convolution in double: x.size() + h.size() − 1 samples.
std::vector<float> convolve(std::span<const float> x, std::span<const float> h);

std::vector<float> added(std::span<const float> a, std::span<const float> b);
std::vector<float> scaled(std::span<const float> x, float gain);
double rms(std::span<const float> x);

// Writes `x` as a float WAV under $QUILLO_TEST_WAV_DIR when it is set, for a
// developer who wants to listen to a failing case; does nothing otherwise.
void dumpWav(const char* name, std::span<const float> x, double sampleRate);

}  // namespace quillo::test
