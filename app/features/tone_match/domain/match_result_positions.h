#pragma once
// Where the application finds each value in the lists the engine's two
// analyses return. Everything the match pages show is read through these
// names, so a position is written down once.

namespace quillo::app {

// The curves of a tone-match result: one value per point of the frequency axis.
namespace ToneMatchCurve {
inline constexpr int kFrequencies = 0;       // Hz, logarithmically spaced
inline constexpr int kReference = 1;         // dB
inline constexpr int kGuitar = 2;            // dB
inline constexpr int kRequested = 3;         // the correction asked for, dB
inline constexpr int kReal = 4;              // the response of the filter made, dB
inline constexpr int kCount = 5;             // the curves read; 5 and 6 are not
}  // namespace ToneMatchCurve

// The scalars of a tone-match result (3 to 5 are not read).
namespace ToneMatchScalar {
inline constexpr int kLevelDifference = 0;   // dB
inline constexpr int kErrorBefore = 1;       // dB
inline constexpr int kErrorAfter = 2;        // dB
inline constexpr int kLowCoverage = 6;       // 0..1
inline constexpr int kMiddleCoverage = 7;    // 0..1
inline constexpr int kHighCoverage = 8;      // 0..1
inline constexpr int kConfidence = 9;        // 0..1; negative when not measured
}  // namespace ToneMatchScalar

// The 14 metrics of an effect-match result (3, 7, 8 and 13 are not read).
namespace EffectMatchMetric {
inline constexpr int kDelayScore = 0;        // 0..1
inline constexpr int kChorusScore = 1;       // 0..1
inline constexpr int kReverbScore = 2;       // 0..1
inline constexpr int kSecondDelayMs = 4;     // 0 when none
inline constexpr int kTempoBpm = 5;
inline constexpr int kNoteValue = 6;         // code 1..6, 0 when none
inline constexpr int kChorusCentreMs = 9;
inline constexpr int kDifferenceBeforeDb = 10;
inline constexpr int kDifferenceAfterDb = 11;
inline constexpr int kRenderedComparison = 12;  // above 0.5: compared by playing the found effects
inline constexpr int kCount = 14;
}  // namespace EffectMatchMetric

}  // namespace quillo::app
