#pragma once
// Chorus estimation: how strongly each delay up to 35 ms is present frame by frame (a
// lag track), a sinusoidally swinging delay fitted to that track, and renders through
// the engine's own chorus that calibrate how much fit a given mix produces.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "effect_match_params.h"

namespace quillo::analysis {

struct LagTrack {
    double lag0 = 4.0;     // ms, the first bin (the cepstral track starts at 2.0)
    double lagStep = 0.1;  // ms
    int32_t bins = 311;    // 4.0 … 35.0 ms (2.0 … 35.0: 331)
    std::vector<std::vector<float>> curves;  // one per frame
    std::vector<double> times;               // frame starts, seconds, ascending
};

struct LagModulationFit {
    double centreMs = 15;
    double depthMs = 0;
    double rateHz = 0;
    double score = -1e9;      // −1e9: no fit was possible
    double flatScore = -1e9;  // best constant delay (full search only)
};

// What the unpaired search reads from the reference alone, kept between two estimates.
struct ReferenceSwing {
    bool read = false;
    LagTrack track;
    LagModulationFit fit;
    std::optional<double> shuffledScore;  // the best swing in the track shuffled in time
};

struct ChorusContext {
    EffectMatchParams& working;  // changed only when a chorus is found
    std::span<const float> played;
    double playRate = 48000;
    bool paired = false;
    std::span<const float> reference;
    double refRate = 48000;
    AnalysisClock::time_point start;
    EffectMatchResult& result;   // metrics 1 and 9
    ReferenceSwing* referenceSwing = nullptr;  // unpaired: filled by the first estimate, read by the next
};

// True when a chorus was found and written into the working settings.
bool estimateChorus(const ChorusContext& context);

LagTrack trackCepstralLag(std::span<const float> signal, double sampleRate);
LagTrack trackResidualLag(std::span<const float> wet, std::span<const float> dry, double sampleRate,
                          std::span<const float> level);
// Robust z-scores: the median and spread are taken over the values from `from` on, and
// every value is scaled by them.
void robustScoreCurve(std::vector<float>& curve, size_t from = 0);
// Takes out of a cepstral track what holds still at one lag: a note's pitch period and
// its multiples. A chorus's swing passes through and stays.
void removeHeldLines(LagTrack& track);

// Without a seed the full search; with one, a single refinement around it (coarse
// while the seed has no score, fine otherwise).
LagModulationFit fitLagModulation(const LagTrack& track, const std::optional<LagModulationFit>& seed = std::nullopt);
// The full search for a reference heard alone (a track without held lines): a finer
// coarse grid, so that the narrow swing is met on most frames.
LagModulationFit fitSwingInReference(const LagTrack& track);
double scoreLagModulation(const LagTrack& track, double centreMs, double depthMs, double rateHz);
double rateContrast(const LagModulationFit& fit, const LagTrack& track, double centreMs, double score);
// The mean of the lowest four fifths of the values along the swing at its best phase
// (of 48; outside lags count 0): how high the path stands over most of the track,
// whatever a few frames add. 0 with fewer than 12 frames.
double pathBulk(const LagTrack& track, double centreMs, double depthMs, double rateHz);

// The frame order of a track of `count` frames after the seeded shuffle: element i is
// the frame whose curve ends at position i.
std::vector<size_t> shuffledFrameOrder(size_t count);

}  // namespace quillo::analysis
