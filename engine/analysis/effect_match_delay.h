#pragma once
// Delay estimation: the echo lag from the cepstrum of a log spectrum, the ripple it
// leaves in three frequency bands at up to four echo multiples, a comb model of the
// engine's delay node fitted to that ripple, and the removal of an accepted delay.
#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "effect_match_params.h"
#include "effect_match_spectra.h"

namespace quillo::analysis {

struct DelayBand {
    int32_t firstBin = 0;
    int32_t lastBin = 0;  // inclusive
    std::vector<double> weights;  // Hann, one per bin
    double weightSum = 0;
    double bandWeight = 0;  // 0..1: how much the band counts in the fit
};

struct DelayDetection {
    static constexpr int kMaxTaps = 4;
    bool detected = false;
    double lag = 0;        // samples, fractional
    double strength = 0;   // robust z-score of the chosen cepstral peak
    double secondLag = 0;  // samples; 0 when none
    std::vector<DelayBand> bands;
    int32_t taps = 0;
    std::array<double, 16> overlap{};  // echo multiples 1..16 at index 0..15
    std::vector<std::array<double, kMaxTaps>> measured;  // per band, per tap
    std::vector<std::array<double, kMaxTaps>> noise;
};

struct DelayFit {
    double mixPercent = 0;
    double feedbackPercent = 0;
    double highCutHz = 12000;
    double bestCost = 0;
    double baselineCost = 0;  // the cost of no delay
};

// Comb model of the delay node for one detection; the detection must outlive it.
class DelayModel {
public:
    DelayModel(const DelayDetection& detection, double sampleRate, int32_t frameLength, double lowCutHz);
    // Predicted ripple per band and tap for a candidate (percent, percent, Hz).
    std::vector<std::array<double, DelayDetection::kMaxTaps>> evaluate(double mixPercent, double feedbackPercent,
                                                                         double highCutHz);

private:
    struct BandState {
        std::vector<std::complex<double>> phasor;   // e^(−i2πk·lag/N)
        std::vector<std::complex<double>> lowCut;   // low-cut response per bin
        std::vector<std::complex<double>> filters;  // low cut × cached high cut
        std::vector<std::complex<double>> tapPhasors[DelayDetection::kMaxTaps];  // e^(i2πk·m·lag/N)·w/Σw
        std::vector<double> model;                  // ln|H|² per bin
    };
    const DelayDetection& m_detection;
    double m_sampleRate;
    int32_t m_frameLength;
    double m_cachedHighCut = -1;
    std::vector<BandState> m_bands;
};

std::vector<double> realCepstrum(std::span<const double> logSpectrum, int32_t frameLength);
std::vector<double> robustLagScores(std::span<const double> cepstrum, int32_t fromLag, int32_t toLag, double sampleRate);
std::vector<DelayBand> buildDelayBands(const EffectSpectra& spectra);
std::complex<double> bandQuefrencyCoefficient(std::span<const double> values, const DelayBand& band, double lag,
                                              int32_t frameLength);
// Share of an echo `lagOverLength` frames late that still falls in the same Hann frame.
double echoOverlapFactor(double lagOverLength) noexcept;

DelayDetection detectDelay(const EffectSpectra& spectra, double minLagMs);
// The strongest robust cepstral score of `spectra` within `toleranceMs` of `lagMs`
// (0 when nothing stands out there): how plainly a take shows that periodicity.
double cepstralStrengthNear(const EffectSpectra& spectra, double lagMs, double toleranceMs);
double delayFitCost(const DelayDetection& detection,
                    const std::vector<std::array<double, DelayDetection::kMaxTaps>>& predicted);
DelayFit fitDelay(const DelayDetection& detection, double sampleRate, int32_t frameLength, double lowCutHz);

// The signal with the delay of `params` divided out (a copy when the delay is off).
std::vector<float> applyDelayModelSpectrum(std::span<const float> signal, double sampleRate,
                                           const EffectMatchParams& params);

}  // namespace quillo::analysis
