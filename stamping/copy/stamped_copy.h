// One source PDF -> one stamped copy: each source page drawn unmoved on an A4 page, the mode's
// stamps on top, saved in one piece.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stamping/copy/copy_document.h"
#include "stamping/copy/stamping_progress.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/save_copy.h"
#include "stamping/pdf/unread_part.h"
#include "stamping/run_settings.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

// Writes the stamped copy of input_file to output_file, or throws CopyError. The copy appears
// at output_file complete or not at all; the source is only read.
// Tells progress how far the save has come; when progress asks to stop, the copy in progress is
// abandoned, leaving nothing behind, and CopyStopped is thrown. A run passes its sweep, so that
// its saves clear each folder of leftovers once.
// Returns what of the source the copy cannot show because qpdf could not read it (the list of
// pages first, then page by page): viewers show what they can of such a file, and so does the
// copy. The copy's pages that cut off part of their source page are told to progress
// (pagesCutOff) and, when pages_cut_off is given, counted there.
std::vector<UnreadPart> stampedCopy(const std::string& input_file, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode,
                                    StampingProgress& progress, TemporarySweep* sweep = nullptr,
                                    long long* pages_cut_off = nullptr);
std::vector<UnreadPart> stampedCopy(const std::string& input_file, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode);
// The same, of a source read already (readSourceOf).
std::vector<UnreadPart> stampedCopy(SourceRead read, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode,
                                    StampingProgress& progress, TemporarySweep* sweep = nullptr,
                                    long long* pages_cut_off = nullptr);

// input_file read as its copy reads it, ready to be stamped; throws CopyError naming input_file
// as its copy would. Asks progress only whether to stop.
SourceRead readSourceOf(const std::string& input_file, StampingProgress& progress);

// The pages input_file's copy has, read from its page tree only: their number and, with sizes,
// the sizes they keep on a copy that keeps each page's size. Throws CopyError naming input_file
// and the reason, as the copy of a file that cannot be read does.
PageSurvey surveySource(const std::string& input_file, bool sizes);
// What surveySource tells, from a source read already; none where a page's form could not be
// made, which the copy fails with.
std::optional<PageSurvey> surveyOf(const SourceRead& read, bool sizes);

}  // namespace morvane
