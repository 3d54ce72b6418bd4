#pragma once
// The late stages of the effect-match analysis: the reverb read from the measured
// impulse response (paired takes), the reverb fitted through decay profiles (unpaired
// takes), and the final trim of the delay and reverb mixes against renders (paired).
#include <span>
#include <vector>

#include "effect_match_params.h"
#include "effect_match_spectra.h"

namespace quillo::analysis {

struct ReverbPathContext {
    double refRate = 48000;
    double playRate = 48000;
    std::span<const float> reference;  // the excerpts of the analysis
    std::span<const float> played;
    const EffectSpectra* spectra = nullptr;  // paired only: the transfer spectrum
    EffectMatchParams& working;
    EffectMatchResult& result;
    AnalysisClock::time_point start;
};

// The impulse response of the played-to-reference path from the transfer spectrum,
// with the working delay divided out when it is on: P = trunc(0.05 × rate) samples of
// negative time, then L/2 samples; time zero at index P.
std::vector<float> measuredImpulseResponse(const EffectSpectra& spectra, double sampleRate,
                                           const EffectMatchParams& working);

// Repeats the last tenth of the response, forwards then backwards, until it is
// `length` samples long: a noise bed like the measurement's own.
std::vector<float> noiseBed(std::span<const float> response, size_t length);

void measuredReverbPath(const ReverbPathContext& context);
void fileReverbPath(const ReverbPathContext& context);
void finalRefinement(const ReverbPathContext& context);

}  // namespace quillo::analysis
