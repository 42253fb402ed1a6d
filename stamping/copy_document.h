// The stamped copy as a document, built and not yet saved: the step between reading a source and
// saving its copy, shared by the copy on disk and the preview of one of its pages.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <string>

#include "stamping/run_progress.h"
#include "stamping/run_settings.h"
#include "stamping/save_copy.h"

namespace morvane {

struct CopyDocument {
    std::unique_ptr<QPDF> pdf;  // the source, turned into its copy
    FileLayout layout;          // how the copy's file is to be laid out
    long long N;                // the source's page count
    // A page whose content turns out undecodable while the copy is written, in the run's words.
    std::shared_ptr<std::exception_ptr> unreadable_page;
};

// Reads input_file and turns it into the stamped copy, ready to be written. With
// only_page, the copy holds just the page made from that source page (0-based), stamped as in
// the whole copy ("3/12" stays "3/12"); an index past the last page leaves the copy without
// pages, unless the source has none. Throws CopyError (without the file's name) or RunStopped.
CopyDocument buildCopy(const std::string& input_file, const RunSettings& settings,
                       StampMode mode, RunProgress& progress,
                       std::optional<long long> only_page = std::nullopt);

// Runs write, the writing of copy. The writer passes a page that cannot be decoded on in an
// English message of its own; it is reported as that page's failure instead.
void writeReportingPages(const CopyDocument& copy, const std::function<void()>& write);

// Inside a catch block: throws the failure being handled again as a CopyError that names
// input_file once and gives the reason in the run's words (RunStopped passes unchanged).
[[noreturn]] void rethrowNamingTheSource(const std::string& input_file);

}  // namespace morvane
