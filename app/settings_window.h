// The settings window: every setting of a run at its absolute position, and the Run button.
#pragma once

#include <QWidget>

#include "app/run_thread.h"

namespace morvane {

// Builds the window with its defaults. A primary-button press on 実行 hands a FormValues
// snapshot to run_handler on a thread of its own, unless a run is working. The status area
// below 実行 follows the run; a run that fails is reported there and in one line on standard
// error, and one that failed or was stopped with files left offers 残りを続ける, which hands
// what is left to rest_handler (mainRest when none is given). Closing the window stops a run;
// destroying it waits for the run to end.
QWidget* buildSettingsWindow(RunHandler run_handler, RestHandler rest_handler = {});

// Builds the window bound to the run handler main, shows it, and runs the event loop until it
// is closed.
int mainGUI();

}  // namespace morvane
