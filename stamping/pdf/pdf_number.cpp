#include "stamping/pdf/pdf_number.h"

#include <cmath>
#include <cstdio>

namespace morvane {

// Formatted from a rounded whole number rather than with printf, whose floating-point code
// depends on the locale and is, with its tables, more memory than a small run's own code.
std::string pdfNumber(double x, int decimals) {
    if (!std::isfinite(x)) x = 0;
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const double scaled = std::round(std::fabs(x) * static_cast<double>(scale));
    if (scaled >= 1e18) {  // beyond a whole number's reach, and far beyond any decimal's use
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", x);
        return buf;
    }
    const auto units = static_cast<long long>(scaled);
    std::string s = (x < 0 && units != 0 ? "-" : "") + std::to_string(units / scale);
    if (const long long fraction = units % scale; fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, static_cast<size_t>(decimals) - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        s += '.' + digits;
    }
    return s;
}

}  // namespace morvane
