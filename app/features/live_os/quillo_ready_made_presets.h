#pragma once
// The ready-made presets that every start of the engine puts among the user's
// own presets ("MY PRESETS"): four groups, each preset written only when no
// user preset has exactly its name, so one the user edited and kept is never
// overwritten and one the user deleted comes back. Once per installation,
// before the first seeding, the presets of earlier seedings are retired by name.
#include "features/live_os/quillo_preset_values.h"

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
    static constexpr const char* kRetirementKey = "quillo_licensed_amps_seed_migration_v1";
    // Deleted before group 1 at every start.
    static constexpr const char* kKRigTestName = "QUILLO K-RIG TEST V1";

    // The 17 names of earlier seedings, retired once.
    static const QStringList& retiredNames();
    // K-rig, professional amp and cabinet, phase-A references, drive-engine tests.
    static std::vector<QuilloReadyMadeGroup> groups();
};

}  // namespace quillo::app
