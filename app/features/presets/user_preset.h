#pragma once
// The guitarist's own presets and song boards (eight preset slots for one
// song), with their stored JSON form. UI thread only.
#include "features/presets/preset_values.h"

#include <QString>

#include <array>
#include <optional>

namespace quillo::app {

struct QuilloUserPreset {
    QString id;  // the microseconds since the epoch when it was first saved
    QString name;
    QuilloPresetValues values;
    std::optional<QString> cabinetIrId;

    // "id", "name", "values", "cabinetIrId" (null when absent).
    QuilloJson toJson() const;
    // Throws QuilloFormatError when a field has the wrong kind.
    static QuilloUserPreset fromJson(const QuilloJson& map);
};

enum class QuilloSongPresetBaseSource { factory, myPreset };

struct QuilloSongSlot {
    QuilloSongPresetBaseSource baseSource = QuilloSongPresetBaseSource::factory;
    QString basePresetId;
    QString basePresetName;  // as it was when chosen
    QuilloPresetValues values;

    QuilloJson toJson() const;
    // An unknown or missing "baseSource" reads as factory.
    static QuilloSongSlot fromJson(const QuilloJson& map);
};

class QuilloSongBoard {
public:
    QString id;
    QString songName;
    // "slots" in JSON (the name is a Qt keyword in C++); slot i is live card i.
    std::array<std::optional<QuilloSongSlot>, 8> songSlots;

    // "slots" always holds eight elements, null for an empty slot.
    QuilloJson toJson() const;
    // A missing "slots" gives eight empty slots; elements beyond the eighth are ignored.
    static QuilloSongBoard fromJson(const QuilloJson& map);
};

}  // namespace quillo::app
