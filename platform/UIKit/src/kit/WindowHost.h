#pragma once
// The window host: shows the key window in an SDL window and feeds it
// mouse, touch and keyboard input when a display exists; otherwise keeps the
// same window running off screen. Either way it turns the main run loop and
// the view system's heartbeat until the application quits.
//
// Environment: WEMBLE_HEADLESS=1 forces off-screen; WEMBLE_RUN_SECONDS asks the
// application to quit after that many seconds (as the person's quit does: the
// delegate may hold it while a capture is being saved, the run going on); WEMBLE_SCREENSHOT=path writes the key
// window to a PNG when the run ends; WEMBLE_WINDOW_ICON=path (a PNG) is the
// window's icon.

namespace kit {

int runWindowHost();

}  // namespace kit
