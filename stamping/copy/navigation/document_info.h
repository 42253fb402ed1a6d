// The copy's document information.
#pragma once

#include <qpdf/QPDF.hh>

#include "stamping/copy/navigation/reading.h"

namespace morvane::navigation {

// What the source says of itself is kept; who made the copy, and when, is the copy's own. An
// XMP packet is not: it may claim conformance to a standard that the copy no longer meets.
Handle documentInformation(QPDF& src, Losses& losses);

}  // namespace morvane::navigation
