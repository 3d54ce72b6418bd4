#pragma once
// What an effect-match analysis is asked for and what it gives back: the
// delay, chorus and reverb found in the reference, with the engine's scores
// and measurements, the warnings the page shows and the delay's musical time.
#include "features/tone_match/domain/effect_match_params.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace quillo::app {

// Everything the worker needs, copied to it.
struct EffectMatchRequest {
    std::vector<float> reference;  // mono
    double referenceRate = 48000.0;
    std::vector<float> guitar;     // the rig's output with its delay, chorus, reverb and rack off, mono
    double guitarRate = 48000.0;
    bool live = false;             // both recorded at once from the same playing
    EffectMatchParams current;     // the preset's values before the match
};

struct EffectMatchAnalysis {
    bool ok = false;
    QString message;               // the engine's text
    EffectMatchParams found;       // a block whose flag is on was found, with its suggested values
    double delayScore = 0.0;       // 0..1
    double chorusScore = 0.0;
    double reverbScore = 0.0;
    double secondDelayMs = 0.0;    // a second delay heard in the reference; 0 when none
    double tempoBpm = 0.0;
    int noteValue = 0;             // 1..6 (see musicalTime), 0 when none
    double chorusCentreMs = 0.0;   // the reference chorus's centre delay
    double differenceBeforeDb = 0.0;
    double differenceAfterDb = 0.0;
    bool renderedComparison = false;  // compared by playing the same picking through the found effects
    bool sameClock = false;           // reference and guitar from one live recording at one rate

    // Not ok, that message, the default block with all three effects off, every number 0.
    static EffectMatchAnalysis failed(const QString& message);
    // From the engine's 14 metrics and 21 suggested values; missing metrics read as 0.
    static EffectMatchAnalysis fromNative(std::span<const double> metrics, const QString& message, bool ok,
                                          bool sameClock, std::span<const double> parameters);

    // In order, whatever ok is (the page shows them only for a good analysis).
    QStringList warnings() const;
    // "colcheia a 120 BPM"; empty without a note value or a tempo.
    QString musicalTime() const;
};

}  // namespace quillo::app
