#pragma once
// The saved stage routing of an audio interface, put into the engine once the
// audio runs. No routing can be saved yet, so there is never one to apply.
// UI thread only.
namespace quillo::app {

class QuilloEngineBridge;

struct QuilloStageProStore {
    // Does nothing while no routing is saved for the current interface.
    static void applySavedAfterStart(QuilloEngineBridge& bridge);
};

}  // namespace quillo::app
