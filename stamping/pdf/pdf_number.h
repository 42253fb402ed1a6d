// Numbers as PDF writes them.
#pragma once

#include <string>

namespace morvane {

// x with at most `decimals` decimals, without trailing zeros or a sign on zero: 595.28, -3, 0.
// Always with a full stop, whatever the locale; a value that is not finite is written as 0.
std::string pdfNumber(double x, int decimals);

// The decimals of the geometry a copy writes (a form's box and matrix, a page's size): a
// millionth of a point is finer than any device.
inline constexpr int kGeometryDecimals = 6;

}  // namespace morvane
