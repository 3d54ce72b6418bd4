#pragma once
// QuilloTamiroPreamp: the acoustic-guitar preamp of a preset (its "violao"
// sub-document): polarity, three anti-feedback notches, a five-band equaliser,
// boost, automatic gain, microphone model and blend, the compressor mode and
// the acoustic-body impulse response.
//
// Its reader is tolerant: a value of the wrong kind falls back to the default,
// so an old or hand-edited preset always plays. UI thread only.
#include "features/presets/preset_json.h"

#include <QString>

#include <array>
#include <optional>

namespace quillo::app {

class QuilloEngineBridge;

struct QuilloTamiroPreamp {
    bool on = true;
    bool phaseInvert = false;                       // key "phase"
    std::array<double, 3> notchHz{120.0, 220.0, 300.0};
    std::array<double, 3> notchDb{0.0, 0.0, 0.0};
    double notchQ = 15.0;
    double antiFeedback = 0.0;
    double lowCutHz = 70.0;
    double bassDb = 0.0;
    double lowMidHz = 250.0;
    double lowMidDb = 0.0;
    double highMidHz = 1500.0;
    double highMidDb = 0.0;
    double presenceDb = 0.0;
    double trebleDb = 0.0;
    bool boostOn = false;
    double boostDb = 6.0;
    bool agcOn = false;
    double agcAmount = 0.6;
    bool micOn = false;
    double micType = 0.0;                           // a microphone model number
    std::optional<double> blend;                    // pickup/microphone blend; sent only when set
    int compMode = 0;                               // 0..2, the compressor's mode
    bool irOn = false;
    double irMix = 0.4;
    std::optional<QString> irPath;                  // a WAV file; never empty

    bool operator==(const QuilloTamiroPreamp&) const = default;

    // Never fails: a missing or non-object document gives the defaults.
    static QuilloTamiroPreamp fromJson(const std::optional<QuilloJson>& doc);
    QuilloJson toJson() const;

    // The whole record to the engine, in the order the engine expects (each
    // amount before its switch); refused messages are not reported.
    void sendTo(QuilloEngineBridge& bridge) const;
};

}  // namespace quillo::app
