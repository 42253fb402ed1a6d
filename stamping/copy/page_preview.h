// One page of a source's stamped copy, made in memory to be looked at before a run: the same
// copy a run writes, reduced to that page, and nothing written to disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stamping/copy/stamping_progress.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/unread_part.h"
#include "stamping/run_settings.h"

namespace morvane {

// A rectangle on the copy's page, in points from its lower-left corner.
struct PageBox {
    double llx = 0, lly = 0, urx = 0, ury = 0;
};

struct PagePreview {
    std::string pdf;           // a one-page PDF: that page of the copy, as the copy has it
    long long page_index = 0;  // the source page it was made from, 0-based
    long long N = 0;           // the source's page count
    // Where the part of the source page a viewer shows lands on the copy's page; what lies
    // outside the copy's page is cut off. None when the source has no pages.
    std::optional<PageBox> source_page;
    PageSize page_size = kA4;  // the copy's page: A4, or the source page's own size
    // What the copy could not show of its source, as a run's copy returns it (stampedCopy): what
    // reading the file found lost, what the page made reached that qpdf could not read, and the
    // content of every other page that it cannot read.
    std::vector<UnreadPart> unread;
};

// The page of input_file's stamped copy made from its page at page_index (its last page when the
// index lies past it). input_file is only read. Throws CopyError naming input_file and the reason.
// Reading a large file takes as long as a run's reading: when progress asks to stop, CopyStopped
// ends it.
PagePreview stampedPagePreview(const std::string& input_file, long long page_index,
                               const RunSettings& settings, StampMode mode);
PagePreview stampedPagePreview(const std::string& input_file, long long page_index,
                               const RunSettings& settings, StampMode mode,
                               StampingProgress& progress);

}  // namespace morvane
