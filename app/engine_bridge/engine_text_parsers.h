#pragma once
// Readers of the engine's tab-separated texts. Text that does not parse gives
// an empty list or nothing, never an error; a number that does not parse is 0.
#include "engine_bridge/engine_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillo::app {

// One device per line "id\tname\tdefault[\t...]"; shorter lines are skipped.
QList<QuilloAudioDevice> parseDeviceList(const QString& text);
// Seven fields at least; the eighth, a time in milliseconds, is optional.
std::optional<QuilloStageInfo> parseStageInfo(const QString& text);
// Eight fields at least.
std::optional<QuilloAsioInfo> parseAsioInfo(const QString& text);
// The lines that are not blank, kept as they are.
QStringList parseAsioDriverList(const QString& text);

}  // namespace quillo::app
