#pragma once

namespace quillo::host {

// The desktop program: 0 once the window has been closed, 1 when no window
// can be made or another copy runs for this user (one line on standard error
// says why). "--help" and "--version" print one line and give 0 without a
// window; another option gives 2 with the usage.
int runHost(int argc, char** argv);

}  // namespace quillo::host
