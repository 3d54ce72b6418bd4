#pragma once
// What a screen that plays through the rig takes from the program: the engine
// bridge, the preferences, the bundled assets and where cabinet IRs come from.
// Fields left empty mean the program's own; tests fill them.
#include "features/rig/cabinet_ir_manager.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class AssetBundle;
class PreferencesStore;
class QuilloEngineBridge;

struct RigServices {
    std::function<QuilloEngineBridge&()> bridge;  // read at each use
    PreferencesStore* preferences = nullptr;      // the program's by default
    const AssetBundle* assets = nullptr;          // the program's by default
    std::optional<QuilloCabinetIrManager::Library> cabinetLibrary;  // the tone library's by default
    QString cabinetFolder;                        // empty: the manager's own

    PreferencesStore& preferencesOrShared() const;
    // A cabinet-IR manager over these services that keeps its choice in `store`.
    std::unique_ptr<QuilloCabinetIrManager> makeCabinets(PreferencesStore& store) const;
};

}  // namespace quillo::app
