#pragma once
// The block editor and the morph editor as the live screen opens them. Kept
// out of the live screen so the screen and its editors know nothing of each
// other; the routes hand these to every live screen they build.
#include "features/live_screen/live_screen_controller.h"

namespace quillo::app {

LiveEditorPages liveEditorPages();

}  // namespace quillo::app
