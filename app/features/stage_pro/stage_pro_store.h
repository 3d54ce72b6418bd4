#pragma once
// One stage routing per audio interface, kept in the preferences under
// "quillo_stage_pro_v1::" + the output device's name as the engine reports it,
// and put into the engine after each start of the audio, so a routing made
// once works whenever the same interface is plugged in again.
//
// No state of its own: every call reads the preferences. UI thread only.
// Failures of the preferences file and of a disposed bridge are thrown to the
// caller; a stored text that cannot be read is not an error: it reads as
// nothing stored and stays until the next save.
#include "features/stage_pro/stage_pro_config.h"
#include "shared/preferences_store.h"

#include <QString>

#include <optional>

namespace quillo::app {

class QuilloEngineBridge;

class QuilloStageProStore {
public:
    // The routing saved for `deviceName`, or nothing. One saved by an older
    // version under the name + " (selecionado explicitamente)" moves to the
    // plain key first, unless the plain key already holds a value.
    static std::optional<StageProConfig> load(const QString& deviceName,
                                              PreferencesStore& preferences = PreferencesStore::shared());
    // Writes the configuration's compact JSON, unchecked.
    static void save(const QString& deviceName, const StageProConfig& config,
                     PreferencesStore& preferences = PreferencesStore::shared());
    // Sends the routing saved for the interface the engine has open when it is
    // switched on and every output exists on it, and notes the outcome in the
    // audio log. No interface open, nothing saved, or switched off: nothing
    // sent, nothing logged. Warnings never stop it; an output beyond the
    // interface does (the routing stays saved and on for the next start).
    // False only when no interface has been open yet (nothing to fit it to).
    static bool applySavedAfterStart(QuilloEngineBridge& bridge,
                                     PreferencesStore& preferences = PreferencesStore::shared());
    // The preference key for a device name, which is used as it is.
    static QString _key(const QString& deviceName);
};

}  // namespace quillo::app
