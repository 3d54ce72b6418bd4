#pragma once
// The effect-match block: the 21 values of the rig's delay, chorus and reverb
// blocks in the order the engine's effect analysis takes and returns them. It
// carries the preset's values out to the analysis and the engine's
// suggestions back. Flags travel as 1.0 or 0.0; on is anything above 0.5.
#include <span>
#include <vector>

namespace quillo::app {

struct EffectMatchParams {
    static constexpr int kCount = 21;

    // Positions in the list; the preset value each one mirrors is named where it differs.
    enum Index : int {
        kDelayOn = 0,
        kDelayTimeMs = 1,
        kDelayFeedbackPercent = 2,
        kDelayMixPercent = 3,
        kDelayLevelDb = 4,
        kDelayHighCutHz = 5,       // the preset's delayFeedbackHighCutHz
        kDelayLowCutHz = 6,        // the preset's delayFeedbackLowCutHz
        kChorusOn = 7,
        kChorusRateHz = 8,
        kChorusDepthPercent = 9,
        kChorusMixPercent = 10,
        kChorusWidthPercent = 11,  // the preset's chorusStereoWidthPercent; the engine's chorus parameter 4
        kChorusLevelDb = 12,       // the engine's chorus parameter 3
        kReverbOn = 13,
        kReverbDecayMs = 14,
        kReverbPreDelayMs = 15,
        kReverbMixPercent = 16,
        kReverbLevelDb = 17,
        kReverbDampingPercent = 18,
        kReverbHighCutHz = 19,
        kReverbLowCutHz = 20,
    };

    bool delayOn = false;
    double delayTimeMs = 350;
    double delayFeedbackPercent = 35;
    double delayMixPercent = 30;
    double delayLevelDb = 0;
    double delayHighCutHz = 12000;
    double delayLowCutHz = 60;
    bool chorusOn = false;
    double chorusRateHz = 0.8;
    double chorusDepthPercent = 40;
    double chorusMixPercent = 35;
    double chorusWidthPercent = 70;
    double chorusLevelDb = 0;
    bool reverbOn = false;
    double reverbDecayMs = 1800;
    double reverbPreDelayMs = 15;
    double reverbMixPercent = 30;
    double reverbLevelDb = 0;
    double reverbDampingPercent = 40;
    double reverbHighCutHz = 8000;
    double reverbLowCutHz = 150;

    // The 21 values in the order of Index.
    std::vector<double> toList() const;
    // Position i gives value i; positions the list lacks keep their defaults.
    static EffectMatchParams fromList(std::span<const double> values);

    // A copy with the chosen blocks on and their matched settings taken from
    // `found`. The levels and the chorus width stay this one's: they are the
    // player's, never the match's.
    EffectMatchParams withMatchedBlocks(const EffectMatchParams& found, bool delay, bool chorus, bool reverb) const;

    bool operator==(const EffectMatchParams&) const = default;
};

}  // namespace quillo::app
