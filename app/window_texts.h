// What the status area and the preview both say, and how a failure looks in either: one window
// says one thing one way.
#pragma once

#include <QColor>

namespace morvane {

inline const char* const kNoPdfText = "このフォルダに PDF ファイルはありません.";
inline const QColor kFailureColour(0xc0, 0x10, 0x10);

}  // namespace morvane
