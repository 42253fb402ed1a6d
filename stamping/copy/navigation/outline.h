// The copy's outline, made of the source's.
#pragma once

#include <qpdf/QPDF.hh>
#include <vector>

#include "stamping/copy/navigation/destinations.h"
#include "stamping/copy/navigation/reading.h"
#include "stamping/pdf/copy_writer.h"

namespace morvane::navigation {

// The source's outline items, each once, with their titles, nesting, state and looks, and where
// they lead if the copy can follow.
std::vector<OutlineItem> outline(QPDF& src, Destinations& destinations, Losses& losses);

}  // namespace morvane::navigation
