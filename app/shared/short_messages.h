#pragma once
// The short on-screen message is the design system's snack bar; this name is
// kept for the code that reports failures through it.
#include "design_system/snack_bar.h"

namespace quillo::app {

using ShortMessages = SnackBar;

// Shows `text` from any thread, at the next turn of the UI thread's event
// loop (only printed when there is no application object).
void postShortMessage(const QString& text);

}  // namespace quillo::app
