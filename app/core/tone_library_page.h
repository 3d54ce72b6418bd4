#pragma once
// The tone library page ("BIBLIOTECA DE TIMBRES") as the settings open it: a
// plain page pushed over the shell; its back arrow (and Escape) pops it, and
// the tone-clone page it opens is pushed and popped the same way.
class QWidget;

namespace quillo::app {

class AppRouter;

// The page, ready to push over `router`'s screen; the router owns it once pushed.
QWidget* makeToneLibraryPage(AppRouter& router);
// Pushes the page over the current screen.
void openToneLibraryPage(AppRouter& router);

}  // namespace quillo::app
