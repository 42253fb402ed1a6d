// Numbers as PDF writes them.
#pragma once

#include <string>

namespace morvane {

// x with at most `decimals` decimals, without trailing zeros or a sign on zero: 595.28, -3, 0.
// Always with a full stop, whatever the locale; a value that is not finite is written as 0.
std::string pdfNumber(double x, int decimals);

}  // namespace morvane
