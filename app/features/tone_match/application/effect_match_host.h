#pragma once
// What the effect-match page needs of the screen that opens it: the five
// operations through which it reaches the edited preset and the engine's
// delay, chorus, reverb and rack, over the block of 21 values
// (EffectMatchParams). The block editor implements it (SetupEffectHost).
//
// UI thread only.
#include "features/tone_match/domain/effect_match_params.h"

#include <QString>

#include <optional>

namespace quillo::app {

class EffectMatchHost {
public:
    virtual ~EffectMatchHost() = default;
    // Writes the flagged blocks of `block` into the preset (the others stay as
    // they are) and plays the preset's own effects again; a sentence to add to
    // the page's message, when there is one.
    virtual std::optional<QString> apply(const EffectMatchParams& block, bool delay, bool chorus, bool reverb) = 0;
    // The preset's 21 values as they are now.
    virtual EffectMatchParams current() = 0;
    // The preset's own delay, chorus, reverb and rack back in the engine.
    virtual void restore() = 0;
    // The block heard in place of the preset's effects, with the rack off (the preset is not touched).
    virtual void preview(const EffectMatchParams& block) = 0;
    // No delay, chorus, reverb or rack in the engine, for a recording (the preset is not touched).
    virtual void suspend() = 0;
};

}  // namespace quillo::app
