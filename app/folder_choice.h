// Choosing the folder a run stamps: by a chooser, or by dropping a folder or a PDF on the window.
#pragma once

#include <QWidget>
#include <functional>

#include "app/status_area.h"

namespace morvane {

// Ctrl+O and the status area's folder button open a folder chooser; a folder or PDF dropped on
// the window chooses too. The folder chosen becomes the working folder of every later run and of
// the preview, then chosen() is called. Never while a run works: it resolves its names against
// the working folder.
void chooseFolderBy(QWidget* window, StatusArea* status, const std::function<bool()>& run_working,
                    const std::function<void()>& chosen);

}  // namespace morvane
