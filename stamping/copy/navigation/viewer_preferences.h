// How a viewer opens the copy.
#pragma once

#include <qpdf/QPDF.hh>

#include "stamping/pdf/copy_writer.h"

namespace morvane::navigation {

// How a viewer opens the copy, as the source asks: its pages one by one or side by side, and the
// pane of bookmarks or of layers beside them where the copy holds them.
void viewerPreferences(QPDF& src, CopyPages& copy);

}  // namespace morvane::navigation
