#pragma once
// The block editor and the morph editor as the live screen opens them. Kept
// out of the live screen so the screen and its editors know nothing of each
// other; the routes hand these to every live screen they build.
#include "features/live_screen/live_screen_controller.h"
#include "features/presets/user_preset.h"

#include <memory>

namespace quillo::app {

LiveEditorPages liveEditorPages();

// The block editor on a user preset's values, under a back bar with its name
// (the profile's "Último Preset"). Edits change that copy in place; only the
// editor's own saving stores them.
QWidget* userPresetEditorPage(std::shared_ptr<QuilloEngineBridge> engine, const QuilloUserPreset& preset);

}  // namespace quillo::app
