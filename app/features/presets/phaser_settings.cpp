/*
 * Defines the five phaser voices and the settings record built on them. The constructor copies one
 * voice's values into every field; fromJson resolves the stored voice first, then lets each given
 * key override its field within a fixed range; toJson writes every field back under the same keys;
 * sendParams pushes the values to the bridge by engine parameter number.
 */
#include "features/presets/phaser_settings.h"

#include "engine_bridge/engine_bridge.h"
#include "features/presets/voice_table.h"

namespace quillo::app {

// Each row is id, display name and description, then rateHz, depth, minHz, maxHz, feedback, mix,
// stages, triangle, color and levelDb in the struct's field order.
const std::array<QuilloPhaserVoice, 5> kQuilloPhaserVoices{{
    {"classico", "CLÁSSICO", "4 estágios, sem realimentação: o pedal laranja dos anos 70", 1.0, 1.0, 200, 1200, 0.0,
     0.5, 4, false, false, 2.1},
    {"groove", "GROOVE", "clássico com corpo nos médios e mix menor: estalo na frente", 1.2, 0.9, 200, 1200, 0.0,
     0.42, 4, false, true, 2.2},
    {"intenso", "INTENSO", "4 estágios com realimentação: mais \"falado\" e marcado", 1.0, 1.0, 200, 1500, 0.45, 0.5,
     4, false, false, 1.2},
    {"lento", "LENTO", "varredura lenta para clean e baladas", 0.35, 1.0, 180, 1400, 0.2, 0.5, 4, false, false, 1.8},
    {"espacial", "ESPACIAL", "8 estágios, faixa larga: ambiente e worship", 0.5, 1.0, 150, 2500, 0.55, 0.5, 8, true,
     false, 1.3},
}};

const QuilloPhaserVoice& quilloPhaserVoiceById(const QString& id) { return quilloVoiceById(kQuilloPhaserVoices, id); }

// `voice` keeps the id as passed, while the values come from whatever voice the lookup returns;
// fromJson passes the found voice's own id, so there the two agree.
QuilloPhaserSettings::QuilloPhaserSettings(const QString& voiceId) : voice(voiceId)
{
    const QuilloPhaserVoice& v = quilloPhaserVoiceById(voiceId);
    rateHz = v.rateHz;
    depth = v.depth;
    minHz = v.minHz;
    maxHz = v.maxHz;
    feedback = v.feedback;
    mix = v.mix;
    stages = v.stages;
    triangle = v.triangle;
    color = v.color;
    levelDb = v.levelDb;
}

QuilloPhaserSettings QuilloPhaserSettings::fromJson(const std::optional<QuilloJson>& doc)
{
    if (!doc || !doc->is_object()) return QuilloPhaserSettings();
    const QuilloJson& d = *doc;
    namespace qj = quillo_json;
    // A missing "voice" asks for "classico", and the id kept is the one of the voice whose values
    // were actually loaded, not the stored text.
    const QString voiceId =
        QLatin1String(quilloPhaserVoiceById(qj::text(d, "voice").value_or(QStringLiteral("classico"))).id);
    QuilloPhaserSettings s(voiceId);
    // Unlike "triangle" and "color", a non-boolean "on" does not throw; it just reads as off.
    s.on = qj::isTrue(d, "on");
    qj::readLimited(d, "rateHz", s.rateHz, 0.05, 10.0);
    qj::readLimited(d, "depth", s.depth, 0.0, 1.0);
    qj::readLimited(d, "minHz", s.minHz, 50.0, 2000.0);
    qj::readLimited(d, "maxHz", s.maxHz, 200.0, 8000.0);
    qj::readLimited(d, "feedback", s.feedback, -0.9, 0.9);
    qj::readLimited(d, "mix", s.mix, 0.0, 1.0);
    // Truncated into 2..8, then rounded down to an even count: 5.7 gives 5 then 4, 1 gives 2, and
    // 9 gives 8.
    if (const auto v = qj::number(d, "stages")) s.stages = qj::truncatedInRange(*v, 2, 8) / 2 * 2;
    s.triangle = qj::boolean(d, "triangle").value_or(s.triangle);
    s.color = qj::boolean(d, "color").value_or(s.color);
    qj::readLimited(d, "levelDb", s.levelDb, -24.0, 12.0);
    return s;
}

QuilloJson QuilloPhaserSettings::toJson() const
{
    QuilloJson j = QuilloJson::object();
    j["on"] = on;
    j["voice"] = quillo_json::utf8(voice);
    j["rateHz"] = rateHz;
    j["depth"] = depth;
    j["minHz"] = minHz;
    j["maxHz"] = maxHz;
    j["feedback"] = feedback;
    j["mix"] = mix;
    j["stages"] = stages;
    j["triangle"] = triangle;
    j["color"] = color;
    j["levelDb"] = levelDb;
    return j;
}

void QuilloPhaserSettings::sendParams(QuilloEngineBridge& bridge) const
{
    bridge.phaserParam(0, rateHz);
    bridge.phaserParam(1, depth);
    // The engine moves one end of the sweep when the other crosses it, so the
    // maximum is sent again once the minimum is in place.
    bridge.phaserParam(3, maxHz);
    bridge.phaserParam(2, minHz);
    // Sending the maximum on both sides of the minimum makes this setting's maxHz the last value
    // the top of the sweep receives, whichever way the range moved.
    bridge.phaserParam(3, maxHz);
    bridge.phaserParam(4, feedback);
    bridge.phaserParam(5, mix);
    bridge.phaserParam(6, stages);
    bridge.phaserParam(7, triangle ? 1.0 : 0.0);
    bridge.phaserParam(8, color ? 1.0 : 0.0);
    bridge.phaserParam(9, levelDb);
}

}  // namespace quillo::app
