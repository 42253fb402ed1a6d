// The courts' e-filing limits, against which each copy is checked once it is made: a file name of
// at most 50 characters, and pages of A4 or A3. A copy past them is still made; the run warns.
#pragma once

#include <string>
#include <vector>

#include "stamping/pdf/page_geometry.h"

namespace morvane {

// Within a few points of A4 or A3, upright or on its side: 3 points, about a millimetre, take in
// the sizes that programs round A4 to (595 x 842, 596 x 842) and leave out US Letter and B4.
inline constexpr double kFilingSizeTolerance = 3;
bool isFilingPageSize(const PageSize& page);

// The warning lines for the copy named copy_name (as listed), whose pages, when they keep their
// own size, are survey's.
std::vector<std::string> filingWarnings(const std::string& copy_name, const PageSurvey* survey);

}  // namespace morvane
