/*
 * Turns the bridge's enums into debug text, maps stored amplifier model numbers onto the three
 * built-in models, and names a tuner reading's note. Each function is self-contained and shares no
 * state.
 */
#include "engine_bridge/engine_types.h"

#include <array>

namespace quillo::app {

QString enumText(QuilloNodeId value)
{
    // The array is indexed by the node's numeric value, so its order must match QuilloNodeId from
    // 0 to 9.
    static const std::array<const char*, 10> names = {"inputGain", "noiseGate", "compressor", "overdrive",
                                                      "amplifier", "cabinet",   "eq",         "delay",
                                                      "chorus",    "reverb"};
    return QStringLiteral("QuilloNodeId.") + QLatin1String(names[static_cast<std::size_t>(value)]);
}

QString enumText(QuilloNodeState value)
{
    // Any state other than on prints as bypass.
    return value == QuilloNodeState::on ? QStringLiteral("QuilloNodeState.on") : QStringLiteral("QuilloNodeState.bypass");
}

QString enumText(QuilloNamModelId value)
{
    switch (value) {
    case QuilloNamModelId::deluxe57Clean: return QStringLiteral("QuilloNamModelId.deluxe57Clean");
    case QuilloNamModelId::deluxe57Drive: return QStringLiteral("QuilloNamModelId.deluxe57Drive");
    case QuilloNamModelId::lstm: break;
    }
    // lstm breaks out of the switch to reach this line.
    return QStringLiteral("QuilloNamModelId.lstm");
}

QuilloNamModelId quilloNamModelFromValue(std::optional<int> stored)
{
    if (!stored) return QuilloNamModelId::lstm;
    // Traced examples: 19 gives deluxe57Drive, 16 gives deluxe57Clean, and an unlisted number such
    // as 99 falls to lstm.
    switch (*stored) {
    case 19: case 20: case 22: case 23:
        return QuilloNamModelId::deluxe57Drive;
    case 0: return QuilloNamModelId::lstm;
    case 17: return QuilloNamModelId::deluxe57Clean;
    case 18: return QuilloNamModelId::deluxe57Drive;
    // Numbers of older versions.
    case 1: case 2: case 6: case 7: case 8: case 16:
        return QuilloNamModelId::deluxe57Clean;
    case 3: case 4: case 5: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 21:
        return QuilloNamModelId::deluxe57Drive;
    default: return QuilloNamModelId::lstm;
    }
}

QString QuilloTunerSnapshot::noteName() const
{
    static const std::array<const char*, 12> names = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (!valid || note < 0) return {};
    // A note above 11 never comes from the engine; it is named by its pitch class.
    return QLatin1String(names[static_cast<std::size_t>(note % 12)]) + QString::number(octave);
}

}  // namespace quillo::app
