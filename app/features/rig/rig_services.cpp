/*
 * Resolves the empty fields of RigServices to the program's shared objects. Preferences fall back
 * to the shared store. A cabinet-IR manager is built with the shared assets and the tone library
 * when none are given.
 */
#include "features/rig/rig_services.h"

#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

namespace quillo::app {

PreferencesStore& RigServices::preferencesOrShared() const
{
    return preferences ? *preferences : PreferencesStore::shared();
}

std::unique_ptr<QuilloCabinetIrManager> RigServices::makeCabinets(PreferencesStore& store) const
{
    // The manager keeps its choice in the `store` passed in, which need not be
    // preferencesOrShared(). An empty cabinetFolder is handed on unchanged.
    return std::make_unique<QuilloCabinetIrManager>(store, assets ? *assets : AssetBundle::shared(),
                                                    cabinetLibrary ? *cabinetLibrary : QuilloCabinetIrManager::toneLibrary(),
                                                    cabinetFolder);
}

}  // namespace quillo::app
