#pragma once
// The expression pedals' records. QuilloExpRig is the player's equipment (one
// per installation, kept under quillo_expression_rig_v1): where pedal 1, pedal
// 2 and the wah switch come from, a MIDI control change or a game controller's
// axis or button, with the pedal's calibration. QuilloExpPreset is what each
// pedal does in a preset (its "expression" sub-document).
//
// The readers accept partial or damaged documents: a missing or unknown value
// takes its default and numbers are limited to their ranges. In a rig, a
// number key holding something else (a text) throws QuilloFormatError; the
// caller keeps the default rig then.
#include "features/presets/preset_json.h"

#include <QString>

#include <array>
#include <optional>

namespace quillo::app {

enum class QuilloExpSourceKind { none, midiCc, gamePad };
enum class QuilloExpTaper { linear, audio, reverseAudio, sCurve };
enum class QuilloExpTarget {
    none,
    smart,        // the wah while it is on, else the morph when the card has one, else the volume
    wahOrVolume,  // the wah while it is on, else the volume
    wah,
    volume,
    morph,
    drive,
    ampGain,
    delayMix,
    reverbMix,
    phaserRate,
    phaserMix,
};
// What a pedal drives right now; resolved by the router, never stored.
enum class QuilloExpRole { none, wah, volume, morph, param };

const char* enumName(QuilloExpSourceKind value);
const char* enumName(QuilloExpTaper value);
const char* enumName(QuilloExpTarget value);

// The response curve of a pedal, x limited to 0..1 first.
double quilloExpCurve(QuilloExpTaper taper, double x);

struct QuilloExpSource {
    QuilloExpSourceKind kind = QuilloExpSourceKind::midiCc;  // none disables the pedal
    int cc = 11;       // 0..127
    int channel = 0;   // 1..16, 0 for any channel
    int padId = 0;     // 0..15
    int axis = 0;      // 0..5: X, Y, Z, R, U, V
    double rawMin = 0.0;    // raw value at the heel
    double rawMax = 127.0;  // raw value at the toe
    bool invert = false;
    QuilloExpTaper taper = QuilloExpTaper::linear;

    bool operator==(const QuilloExpSource&) const = default;

    // `fallback` when `doc` is no object; inside an object a missing "kind" is none.
    static QuilloExpSource fromJson(const QuilloJson& doc, const QuilloExpSource& fallback);
    QuilloJson toJson() const;

    // The pedal position 0..1 of a raw value: calibration, a 2 % dead zone at
    // each end, inversion, then the curve.
    double normalize(double raw) const;
};

struct QuilloExpSwitch {
    QuilloExpSourceKind kind = QuilloExpSourceKind::midiCc;
    int cc = 84;      // 0..127
    int padId = 0;    // 0..15
    int button = 0;   // 0..31, the bit in the controller's button mask

    bool operator==(const QuilloExpSwitch&) const = default;

    static QuilloExpSwitch fromJson(const QuilloJson& doc);
    QuilloJson toJson() const;
};

struct QuilloExpRig {
    std::array<QuilloExpSource, 2> pedals = defaultPedals();
    QuilloExpSwitch wahSwitch;

    bool operator==(const QuilloExpRig&) const = default;

    // Pedal 1 on control change 11, pedal 2 on control change 7, both on any channel.
    static std::array<QuilloExpSource, 2> defaultPedals();
    static QuilloExpRig fromJson(const QuilloJson& doc);
    QuilloJson toJson() const;
};

struct QuilloExpAssign {
    QuilloExpTarget target = QuilloExpTarget::none;
    double min = 0.0;    // percent of a parameter target's range at the heel
    double max = 100.0;  // and at the toe; min above max reverses the sweep

    bool operator==(const QuilloExpAssign&) const = default;

    // A value of the wrong kind under "min" or "max" reads as missing, so a
    // damaged preset never stops the preset from loading.
    static QuilloExpAssign fromJson(const QuilloJson& doc, QuilloExpTarget fallbackTarget);
    QuilloJson toJson() const;
};

struct QuilloExpPreset {
    std::array<QuilloExpAssign, 2> pedals = defaults();

    bool operator==(const QuilloExpPreset&) const = default;

    // Pedal 1 smart, pedal 2 volume, both over the whole range.
    static std::array<QuilloExpAssign, 2> defaults();
    // A missing or non-object document gives the defaults. Never throws.
    static QuilloExpPreset fromJson(const std::optional<QuilloJson>& doc);
    QuilloJson toJson() const;
};

}  // namespace quillo::app
