#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillo::analysis {

// Everything a tone match hands out of the engine. Curves have one value per
// point of the analysis grid; a refused analysis keeps the defaults except for
// ok, message and what was measured before the refusal.
struct ToneMatchResult {
    static constexpr int32_t kCurveCount = 7;
    static constexpr int32_t kScalarCount = 10;

    bool ok = false;
    std::string message;                    // UTF-8 reason of a refusal; empty on success
    std::vector<double> frequencies;        // curve 0: grid, Hz
    std::vector<double> referenceDb;        // curve 1: smoothed reference spectrum
    std::vector<double> playedDb;           // curve 2: smoothed level-aligned played spectrum
    std::vector<double> correctionDb;       // curve 3: requested correction
    std::vector<double> filterResponseDb;   // curve 4: response of the delivered filter
    std::vector<double> coverage;           // curve 5: 0..1 per grid point
    std::vector<double> coherence;          // curve 6: 0..1 per grid point, live captures only
    std::vector<float> fir;                 // correction filter taps
    double levelDifferenceDb = 0.0;         // how much louder the reference is
    double errorBeforeDb = 0.0;             // band error of the uncorrected difference
    double errorAfterDb = 0.0;              // band error left after the filter
    int32_t referenceFrames = 0;            // kept analysis frames
    int32_t playedFrames = 0;
    double alignmentMs = 0.0;               // lag of the played signal behind the reference (live)
    double lowCoverage = 0.0;               // mean coverage 80..250 Hz
    double midCoverage = 0.0;               // 250..2000 Hz
    double highCoverage = 0.0;              // 2000..8000 Hz
    double confidence = -1.0;               // mean coherence 100..5000 Hz; -1 when not measured

    // Curve by its exported index 0..6; null for any other index.
    const std::vector<double>* curve(int32_t index) const noexcept;
    // The scalars in exported order, frame counts as doubles.
    std::array<double, kScalarCount> scalars() const noexcept;
};

}  // namespace quillo::analysis
