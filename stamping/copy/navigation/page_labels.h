// The copy's page labels: the stamped numbers, or the source's own labels.
#pragma once

#include <qpdf/QPDF.hh>
#include <vector>

#include "stamping/copy/navigation/reading.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/unread_part.h"
#include "stamping/run_settings.h"

namespace morvane::navigation {

// A viewer's page box shows the stamped numbers; a copy that bears none keeps the source's
// labels, since its pages are the source's.
Handle pageLabels(QPDF& src, const CopyPages& copy, const RunSettings& settings, StampMode mode,
                  Losses& losses, std::vector<UnreadPart>& unread);

}  // namespace morvane::navigation
