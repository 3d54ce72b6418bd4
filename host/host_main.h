#pragma once

namespace quillo::host {

// The desktop program: 0 once the window has been closed, 1 when no window
// can be made or another copy runs for this user (one line on standard error
// says why).
int runHost(int argc, char** argv);

}  // namespace quillo::host
