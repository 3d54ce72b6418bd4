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

// What follows a take's note onsets between 500 and 2000 Hz, in frames of about 85 ms
// (4096 points at 44.1 and 48 kHz) every eighth of a frame: of the points of that
// spectrogram that have just risen (15 dB or more over two hops, about 21 ms) and stand
// at least 30 dB over their bin's 5th percentile, the share that has fallen back 25 dB
// or more ten hops (about 107 ms) later. A dry string's onset splashes across its bins
// and falls back at once between the partials, and a note that is damped, faded or cut
// falls at once everywhere; a room holds all of it up and lets it fall 60 dB per decay
// time, seldom 25 dB in a tenth of a second.
struct OnsetFallBack {
    double share = 0;   // 0..1
    size_t points = 0;  // the risen points counted
};
OnsetFallBack onsetFallBack(std::span<const float> x, double sampleRate);

TailAnalysis analyzeTailEnvelope(std::span<const float> response, size_t start, size_t end, double sampleRate);
// (valid, decay time in ms) of a band-filtered response from `start` to `end`.
std::pair<bool, double> estimateDecayTime(std::span<const float> y, size_t start, size_t end, double sampleRate);

}  // namespace quillo::analysis
