#pragma once
// The ready-made presets that every start of the engine puts among the user's
// own presets ("MY PRESETS"): four groups, each preset written only when no
// user preset has exactly its name, so one the user edited and kept is never
// overwritten and one the user deleted comes back. Once per installation,
// before the first seeding, the presets of earlier seedings are retired by name;
// that it ran is marked in the preferences and the vault alike.
#include "features/presets/preset_stores.h"
#include "features/presets/preset_vault.h"
#include "features/presets/preset_values.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quillo::app {

class PreferencesStore;

struct QuilloReadyMadeGroup {
    const char* debugPrefix;  // "QUILLO K-RIG: " and the like
    std::vector<QuilloPresetValues> presets;  // in seeding order; each id is its name
};

struct QuilloReadyMadePresets {
    static constexpr const char* kRetirementKey = kQuilloSeedRetirementKey;
    // Deleted before group 1 at every start.
    static constexpr const char* kKRigTestName = "QUILLO K-RIG TEST V1";

    // The 17 names of earlier seedings, retired once.
    static const QStringList& retiredNames();
    // K-rig, professional amp and cabinet, phase-A references, drive-engine tests.
    static std::vector<QuilloReadyMadeGroup> groups();

    // The retirement, then the four groups in order, on the calling thread.
    // Every read and write goes through the store, so a preset saved meanwhile
    // is kept. Each preset written prints "<prefix>preset "<name>" criado em MY
    // PRESETS" through `print`. A stored list that cannot be read throws and
    // ends the seeding at that point (the retirement flag is set only after
    // every retired preset is gone).
    static void seed(QuilloUserPresetStore& store, PreferencesStore& preferences,
                     const std::function<void(const QString&)>& print = printDebugLine);
    // Starts seed() on the application's store at the next turn of the event
    // loop, without waiting for it; a failure is printed and shown, never thrown.
    static void start();

    static void printDebugLine(const QString& line);
};

}  // namespace quillo::app
