#pragma once
// The QUILLO STAGE PRO page as the settings open it: the screen under a bar
// with its title and a back arrow, pushed over the shell. It keeps the
// program's engine alive while it is shown and reads the engine from the
// provider at every call; it never starts or prepares the engine itself.
class QWidget;

namespace quillo::app {

class AppRouter;

// The page, ready to push; the router (or whoever shows it) owns it.
QWidget* makeStageProPage();
// Pushes the page over the current screen.
void openStageProPage(AppRouter& router);

}  // namespace quillo::app
