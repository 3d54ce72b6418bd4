#pragma once
// The wah of a preset (its "wah" sub-document): on, auto-wah, the voice and its
// sweep and filter values, the auto-wah envelope, the pedal's auto-engage and
// the park position. A voice is a named set of defaults: every value not given
// explicitly comes from it. UI thread only.
#include "features/presets/preset_json.h"

#include <QString>

#include <array>
#include <optional>

namespace quillo::app {

class QuilloEngineBridge;

struct QuilloWahVoice {
    const char* id;
    const char* name;         // UTF-8
    const char* description;  // UTF-8
    double minHz, maxHz, q, qTracking, body, drive, fat, levelDb;
};

extern const std::array<QuilloWahVoice, 6> kQuilloWahVoices;

// The voice with that id; "classico" for an unknown id.
const QuilloWahVoice& quilloWahVoiceById(const QString& id);

struct QuilloWahSettings {
    // The voice's values for every field the caller does not set.
    explicit QuilloWahSettings(const QString& voiceId = QStringLiteral("classico"));

    bool on = false;
    bool autoMode = false;  // key "auto": envelope-driven instead of the pedal
    QString voice;
    double minHz, maxHz, q, qTracking, body, drive, fat, levelDb;
    double autoSensitivity = 12.0;
    double autoAttackMs = 15.0;
    double autoReleaseMs = 180.0;
    bool autoEngage = false;     // the pedal switches the wah on when moved
    double parkPosition = 0.5;   // 0..1, the position while no pedal drives it

    bool operator==(const QuilloWahSettings&) const = default;

    // A missing or non-object document gives the defaults. Given numbers are
    // limited to the ranges the engine can play; throws QuilloFormatError when
    // a number key holds no number or "voice" no text.
    static QuilloWahSettings fromJson(const std::optional<QuilloJson>& doc);
    QuilloJson toJson() const;

    // The voice and envelope values (14 messages); neither the on state nor the position.
    void sendParams(QuilloEngineBridge& bridge) const;
};

}  // namespace quillo::app
