// The stamped copy as a document, built and not yet saved: the step between reading a source and
// saving its copy, shared by the copy on disk and the preview of one of its pages.
#pragma once

#include <optional>
#include <qpdf/QPDF.hh>
#include <string>

#include "stamping/run_progress.h"
#include "stamping/run_settings.h"
#include "stamping/save_copy.h"

namespace morvane {

struct CopyDocument {
    FileLayout layout;  // how the copy's file is to be laid out
    long long N;        // the source's page count
};

// Reads input_file into src and turns src into the stamped copy, ready to be written. With
// only_page, the copy holds just the page made from that source page (0-based), stamped as in
// the whole copy ("3/12" stays "3/12"); an index past the last page leaves the copy without
// pages, unless the source has none. Throws CopyError (without the file's name) or RunStopped.
CopyDocument buildCopy(QPDF& src, const std::string& input_file, const RunSettings& settings,
                       StampMode mode, RunProgress& progress,
                       std::optional<long long> only_page = std::nullopt);

}  // namespace morvane
