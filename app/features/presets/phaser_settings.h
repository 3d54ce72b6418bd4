#pragma once
// The phaser of a preset (its "phaser" sub-document): on, the voice and its
// sweep, feedback, mix, stages, shape, colour and level. A voice is a named set
// of defaults: every value not given explicitly comes from it. UI thread only.
#include "features/presets/preset_json.h"

#include <QString>

#include <array>
#include <optional>

namespace quillo::app {

class QuilloEngineBridge;

struct QuilloPhaserVoice {
    const char* id;
    const char* name;         // UTF-8
    const char* description;  // UTF-8
    double rateHz, depth, minHz, maxHz, feedback, mix;
    int stages;
    bool triangle, color;
    double levelDb;
};

extern const std::array<QuilloPhaserVoice, 5> kQuilloPhaserVoices;

// The voice with that id; "classico" for an unknown id.
const QuilloPhaserVoice& quilloPhaserVoiceById(const QString& id);

struct QuilloPhaserSettings {
    // The voice's values for every field the caller does not set.
    explicit QuilloPhaserSettings(const QString& voiceId = QStringLiteral("classico"));

    bool on = false;
    QString voice;
    double rateHz, depth, minHz, maxHz, feedback, mix;
    int stages;  // 2, 4, 6 or 8
    bool triangle, color;
    double levelDb;

    bool operator==(const QuilloPhaserSettings&) const = default;

    // A missing or non-object document gives the defaults. Given numbers are
    // limited to the ranges the engine can play; throws QuilloFormatError when
    // a number key holds no number, "voice" no text or a switch no boolean.
    static QuilloPhaserSettings fromJson(const std::optional<QuilloJson>& doc);
    QuilloJson toJson() const;

    // Every value but the on state and the voice (11 messages).
    void sendParams(QuilloEngineBridge& bridge) const;
};

}  // namespace quillo::app
