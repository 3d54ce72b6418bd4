#pragma once
// A mouse wheel over a slider the player has not clicked scrolls the page that
// holds it instead of moving the tone; once a click gives the slider focus,
// the wheel moves it again. Installed once on the application; calling it
// again does nothing.
namespace quillo::app {

void guardSliderWheels();

}  // namespace quillo::app
