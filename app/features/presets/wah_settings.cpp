/*
 * Holds the six wah voices and moves QuilloWahSettings between a voice's defaults, the JSON
 * sub-document and the engine's parameters. A voice lookup always yields an entry, entry 0 for an
 * unknown id. The constructor copies that entry's eight sweep and filter values. fromJson resolves
 * the stored voice, constructs from it and then overrides only the keys present, limited to their
 * ranges. sendParams pushes the values as numbered wah parameters.
 */
#include "features/presets/wah_settings.h"

#include "engine_bridge/engine_bridge.h"
#include "features/presets/voice_table.h"

namespace quillo::app {

// Columns follow QuilloWahVoice: id, name, description, then minHz, maxHz, q, qTracking, body,
// drive, fat and levelDb. Entry 0 is the fallback voice, so it must stay first.
const std::array<QuilloWahVoice, 6> kQuilloWahVoices{{
    {"classico", "CLÁSSICO", "o wah de sempre: 350 Hz a 2,2 kHz, pico médio", 350, 2200, 6.0, 0.5, 0.12, 0, 0, -2.0},
    {"vintage", "VINTAGE", "mais vocal e quente, indutor saturando de leve", 450, 2000, 7.5, 0.35, 0.18, 0.2, 0, -3.5},
    {"amplo", "AMPLO", "varredura larga (280 Hz a 2,8 kHz), moderno", 280, 2800, 5.0, 0.6, 0.1, 0, 0, -0.7},
    {"suave", "SUAVE", "pico macio, mantém o corpo da guitarra", 380, 2100, 3.5, 0.4, 0.2, 0, 0.25, 0.9},
    {"funk", "FUNK", "brilhante e estalado, bom para palhetada abafada", 500, 2600, 8.0, 0.3, 0.05, 0, 0, -4.4},
    {"pesado", "PESADO", "grave e agressivo, para distorção alta", 300, 1800, 9.0, 0.4, 0.08, 0, 0, -3.3},
}};

const QuilloWahVoice& quilloWahVoiceById(const QString& id) { return quilloVoiceById(kQuilloWahVoices, id); }

// voice keeps the id exactly as passed, while the values come from whatever voice the lookup
// finds: "xyz" stores "xyz" with the 350 to 2200 Hz range of entry 0.
QuilloWahSettings::QuilloWahSettings(const QString& voiceId) : voice(voiceId)
{
    const QuilloWahVoice& v = quilloWahVoiceById(voiceId);
    minHz = v.minHz;
    maxHz = v.maxHz;
    q = v.q;
    qTracking = v.qTracking;
    body = v.body;
    drive = v.drive;
    fat = v.fat;
    levelDb = v.levelDb;
}

QuilloWahSettings QuilloWahSettings::fromJson(const std::optional<QuilloJson>& doc)
{
    if (!doc || !doc->is_object()) return QuilloWahSettings();
    const QuilloJson& d = *doc;
    namespace qj = quillo_json;
    // The id is routed through the table, so an unknown "voice" such as "xyz" is stored as
    // "classico", and a missing one defaults to it as well.
    const QString voiceId = QLatin1String(quilloWahVoiceById(qj::text(d, "voice").value_or(QStringLiteral("classico"))).id);
    // Building from the voice before reading the keys lets explicit values win, and an absent key
    // keeps the voice's number.
    QuilloWahSettings s(voiceId);
    s.on = qj::isTrue(d, "on");
    s.autoMode = qj::isTrue(d, "auto");
    s.autoEngage = qj::isTrue(d, "autoEngage");
    qj::readLimited(d, "minHz", s.minHz, 150.0, 1000.0);
    qj::readLimited(d, "maxHz", s.maxHz, 800.0, 4000.0);
    qj::readLimited(d, "q", s.q, 0.7, 16.0);
    qj::readLimited(d, "qTracking", s.qTracking, 0.0, 1.0);
    qj::readLimited(d, "body", s.body, 0.0, 1.0);
    qj::readLimited(d, "drive", s.drive, 0.0, 1.0);
    qj::readLimited(d, "fat", s.fat, 0.0, 1.0);
    qj::readLimited(d, "levelDb", s.levelDb, -24.0, 12.0);
    qj::readLimited(d, "autoSensitivity", s.autoSensitivity, 0.5, 200.0);
    qj::readLimited(d, "autoAttackMs", s.autoAttackMs, 1.0, 200.0);
    qj::readLimited(d, "autoReleaseMs", s.autoReleaseMs, 10.0, 2000.0);
    qj::readLimited(d, "parkPosition", s.parkPosition, 0.0, 1.0);
    return s;
}

QuilloJson QuilloWahSettings::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["on"] = on;
    j["auto"] = autoMode;
    j["voice"] = quillo_json::utf8(voice);
    // Every value is written explicitly, so reading the document back does not depend on the
    // voice's defaults.
    j["minHz"] = minHz;
    j["maxHz"] = maxHz;
    j["q"] = q;
    j["qTracking"] = qTracking;
    j["body"] = body;
    j["drive"] = drive;
    j["fat"] = fat;
    j["levelDb"] = levelDb;
    j["autoSensitivity"] = autoSensitivity;
    j["autoAttackMs"] = autoAttackMs;
    j["autoReleaseMs"] = autoReleaseMs;
    j["autoEngage"] = autoEngage;
    j["parkPosition"] = parkPosition;
    return j;
}

void QuilloWahSettings::sendParams(QuilloEngineBridge& bridge) const
{
    // autoEngage and parkPosition are not sent here; only this mode flag and the thirteen messages
    // below are.
    bridge.wahParam(1, autoMode ? 1.0 : 0.0);
    // The engine moves one end of the sweep when the other crosses it, so the
    // first end is sent again once the second is in place.
    bridge.wahParam(2, minHz);
    bridge.wahParam(3, maxHz);
    bridge.wahParam(2, minHz);
    bridge.wahParam(4, q);
    bridge.wahParam(5, qTracking);
    bridge.wahParam(6, 1.0);
    bridge.wahParam(7, body);
    bridge.wahParam(8, drive);
    bridge.wahParam(9, fat);
    bridge.wahParam(10, levelDb);
    bridge.wahParam(11, autoSensitivity);
    bridge.wahParam(12, autoAttackMs);
    bridge.wahParam(13, autoReleaseMs);
}

}  // namespace quillo::app
