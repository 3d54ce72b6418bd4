#pragma once
// What the tone-clone and effect-clone controllers read alike of the rig's
// inputs: the channels a reference may come in on, the two input levels, the
// reasons the live mode cannot record, and a reference file's length.
//
// UI thread only.
#include "features/tone_match/application/tone_match_engine.h"
#include "features/tone_match/infrastructure/tone_match_wav.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillo::app {

// Every input but the guitar's, in order.
QList<int> matchRefChoices(ToneMatchEngine& engine);

struct MatchLevels {
    double guitar = 0.0;
    double reference = 0.0;
};
// The latest peaks at the guitar's and the reference's inputs; 0 for a channel out of range.
MatchLevels matchLevels(ToneMatchEngine& engine, int refChannel);

// Why the live mode cannot record with this reference input; none when it can.
std::optional<QString> matchLiveReason(ToneMatchEngine& engine, int refChannel);

// Seconds of audio; 0 when the rate is not above 0.
double matchDuration(const ToneMatchAudio& audio);

}  // namespace quillo::app
