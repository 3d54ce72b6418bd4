#pragma once
// While a dialog is shown over the program's window, the window behind it is
// dimmed, so the dialog stands out on a dark stage. Installed once on the
// application; calling it again does nothing.
namespace quillo::app {

void installDialogBackdrops();

}  // namespace quillo::app
