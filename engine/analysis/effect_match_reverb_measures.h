#pragma once
// Measures the reverb estimation compares takes and renders with: decay and wet level
// of an impulse response per octave band, how a whole take's level falls after its
// notes, and short-time third-octave levels with a distance that ignores static
// equalisation. Levels in dB, times in ms unless said otherwise.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quillo::analysis {

struct TailAnalysis {
    bool valid = false;
    std::array<double, 4> decayMs{};  // octave bands at 500, 1000, 2000, 4000 Hz
    std::array<double, 4> wetDb{};
    std::array<bool, 4> bandValid{};
    double peakMs = 0;  // strongest early window, after the start
};

struct DecayProfile {
    static constexpr int kDelays = 9;
    static constexpr int kBands = 3;  // 250–1000 Hz, 1000–3500 Hz, 150–7000 Hz (broadband)
    std::array<double, kDelays * kBands> attackDrops{};  // index = delay + 9 × band
    std::array<double, 2 * kBands> levelStats{};         // 10th and 30th percentile per band
    int32_t attackCount = 0;
    struct Tail {
        double decayMs = 0, drop200 = 0, drop500 = 0, drop1000 = 0;
    };
    std::array<Tail, kBands> tails{};
    int32_t noteEndCount = 0;
};

using BandFrame = std::array<double, 20>;  // third octaves from 100 Hz to 8 kHz

// Fourth-order Butterworth band pass: two high-pass sections at `lowHz`, then two
// low-pass sections at min(highHz, 0.45 × rate).
std::vector<float> butterworthBandPass(std::span<const float> x, double lowHz, double highHz, double sampleRate);
// One value every 10 ms over 20 ms windows.
std::vector<double> levelEnvelopeDb(std::span<const float> x, double sampleRate);
// Linear interpolation between the sorted values; 0 for none.
double percentile(std::vector<double> values, double q);

DecayProfile decayProfile(std::span<const float> x, double sampleRate);
double decayProfileDistance(const DecayProfile& reference, const DecayProfile& candidate);

std::vector<BandFrame> bandSpectrumFrames(std::span<const float> x, double sampleRate);
// Weighted RMS difference after each band's mean offset is removed; 0 with nine frames or fewer.
double bandSpectrumDistance(const std::vector<BandFrame>& reference, const std::vector<BandFrame>& candidate,
                            std::span<const double> weights = {});
// 1 for a frame as loud as the loudest of its last 28, up to 4 for one 20 dB below.
std::vector<double> tailEmphasisWeights(const std::vector<BandFrame>& frames);

// How deep the spectrum falls between the partials: per frame of at least `frameSeconds`
// (a power of two in samples, half overlapping; within 30 dB of the loudest), the 95th
// minus the 20th percentile of the bin levels between `lowHz` and `highHz`; the median
// over frames, in dB. A room fills those valleys with the smeared onsets and the notes
// that linger after their strings are played again.
double partialValleyDepthDb(std::span<const float> x, double sampleRate, double lowHz, double highHz,
                            double frameSeconds);

TailAnalysis analyzeTailEnvelope(std::span<const float> response, size_t start, size_t end, double sampleRate);
// (valid, decay time in ms) of a band-filtered response from `start` to `end`.
std::pair<bool, double> estimateDecayTime(std::span<const float> y, size_t start, size_t end, double sampleRate);

}  // namespace quillo::analysis
