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
//   at=<t>     something in the window shows exactly <t>; its line ends with
//              the centre of that widget in the window, " <x> <y>", for a click
//   watch=<t>  from now on, every time <t> comes into the window or leaves it,
//              "QUILLO TEST: watch=<t> shown" or "… gone" (at once for how it is now)
//   shot=<p>   writes <p>.png and <p>.json as the snapshot does, and goes on
//   /<route>   the router goes there
// Each step reached prints "QUILLO TEST: <step>" on standard output, so a test
// that acts from outside (keys, clicks) waits for that line before acting.
// A step still missing 90 s after the one before (or after the window showed):
// the snapshot is written anyway, its report's "waitingFor" naming it. Without
// a snapshot the program runs on after its steps.
// Without QUILLO_TEST_STEPS the snapshot is taken once the window is on the screen.

namespace quillo::app {
class QuilloApp;
}

namespace quillo::host {

class HostWindow;

// Starts what the environment asks for; once the window has been shown.
void startTestHook(HostWindow& window, app::QuilloApp& app);

}  // namespace quillo::host
