#pragma once

namespace quillo::host {

// The desktop program: 0 once the window has been closed, 1 when no window
// can be made (one line on standard error says why).
int runHost(int argc, char** argv);

}  // namespace quillo::host
