#pragma once
// For the program's own tests only, driven by the environment.
//
// QUILLO_TEST_SNAPSHOT=<prefix> writes <prefix>.png (what the window shows)
// and <prefix>.json (title, geometry, minimum size, scale, location, selected
// tab, platform, the texts of the page shown and those of its wrapping labels
// too short for their lines, the short message showing, an
// open dialog's title and texts with its picture <prefix>_dialog.png), then
// closes the window; the dialog is cancelled first.
//
// QUILLO_TEST_STEPS=<step>;<step>;… says when: the steps run in order once the
// window is on the screen, and the snapshot follows the last one at once.
// A step is one of
//   audio      the live screen shown has run its audio start (playing or not)
//   dialog     a dialog is open over the window
//   notice     a short message shows
//   notice=<t> a short message that begins with <t> shows
//   text=<t>   something in the window shows exactly <t>
//   gone=<t>   nothing in the window shows <t>
//   /<route>   the router goes there
// Each step reached prints "QUILLO TEST: <step>" on standard output, so a test
// that acts from outside (keys, clicks) waits for that line before acting.
// Steps still missing 90 s after the window showed: the snapshot is written
// anyway, its report's "waitingFor" naming the first of them. Without a
// snapshot the program runs on after its steps.
// Without QUILLO_TEST_STEPS the snapshot is taken once the window is on the screen.

namespace quillo::app {
class QuilloApp;
}

namespace quillo::host {

class HostWindow;

// Starts what the environment asks for; once the window has been shown.
void startTestHook(HostWindow& window, app::QuilloApp& app);

}  // namespace quillo::host
