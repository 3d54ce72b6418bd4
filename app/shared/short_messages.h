#pragma once
// The short on-screen message is the design system's snack bar; this name is
// kept for the code that reports failures through it.
#include "design_system/snack_bar.h"

namespace quillo::app {

using ShortMessages = SnackBar;

}  // namespace quillo::app
