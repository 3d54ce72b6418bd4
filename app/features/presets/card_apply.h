#pragma once
// Sending a live card: what happens whenever a card becomes current, and again
// after every successful audio start (the engine's ring is not drained while
// the audio is stopped, so messages queued then may have been dropped).
// UI thread only.
#include "features/presets/morph.h"

namespace quillo::app {

// The morph reset, the whole preset (applyTo), then the card's morph table
// when it has morph settings. The cabinet response is left to the caller's
// cabinet manager. False when the morph table was not committed because the
// ring was full (one "QUILLO MORPH:" line is printed); the card then plays
// without its morph until it is applied again.
bool applyQuilloCard(QuilloEngineBridge& bridge, QuilloPresetValues& card, const QuilloMorphSettings* morph);

}  // namespace quillo::app
