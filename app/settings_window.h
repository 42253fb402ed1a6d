// The settings window: every setting of a run at its absolute position, and the Run button.
#pragma once

#include <QWidget>
#include <functional>

#include "stamping/run_settings.h"

namespace morvane {

using RunHandler = std::function<void(const FormValues&)>;

// Builds the window with its defaults. A primary-button press on 実行 hands a FormValues
// snapshot to run_handler; a run that fails is reported in one line on standard error.
QWidget* buildSettingsWindow(RunHandler run_handler);

// Builds the window bound to the run handler main, shows it, and runs the event loop until it
// is closed.
int mainGUI();

}  // namespace morvane
