// The stamped copy as a document, built and not yet written: the step between reading a source
// and writing its copy, shared by the copy on disk and the preview of one of its pages.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <string>
#include <vector>

#include "stamping/copy/navigation.h"
#include "stamping/copy/stamping_progress.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/save_copy.h"
#include "stamping/pdf/source_document.h"
#include "stamping/platform/files.h"
#include "stamping/run_settings.h"

namespace morvane {

struct CopyDocument {
    // The source, read on as the copy is written: the page forms' objects come from it.
    std::unique_ptr<QPDF> source;
    std::string source_file;                      // its file, as given
    std::optional<FileIdentity> source_identity;  // before it was opened (SourceRead)
    std::unique_ptr<ReadWarnings> warnings;       // qpdf's account of what it could not read
    std::vector<UnreadPart> unread;               // what reading the source found lost
    PageIndex source_pages;                       // the source's pages, which no copy holds
    std::unique_ptr<QPDF> stamps;                 // where the stamps' fonts are made
    CopyPages pages;                              // what the copy holds, for writeCopyFile
    FileLayout layout;                            // how the copy's file is to be laid out
    long long N = 0;                              // the source's page count
    long long pages_cut_off = 0;                  // of its pages, those the copy's A4 page cuts off
};

// A source read as every copy of it takes it, whatever the copy stamps: its pages as forms, its
// links taken and its other annotations drawn into its pages. What a survey of its pages tells,
// it tells too, so one reading serves a run's count of the pages, their sizes and the copy.
struct SourceRead {
    std::string file;  // as given
    // The file's identity before it was opened, to tell that what the copy read has not changed
    // since; none where the file could not be looked at.
    std::optional<FileIdentity> identity;
    std::unique_ptr<QPDF> source;
    std::shared_ptr<InputSource> reader;  // what source reads the file through
    std::unique_ptr<ReadWarnings> warnings;
    std::vector<UnreadPart> unread;
    FileLayout layout;
    long long N = 0;              // the source's page count
    std::vector<PageForm> forms;  // of every page, or of the one page asked for
    std::vector<SourceLink> links;
    PageIndex source_pages;
    bool whole = true;  // read for a whole copy, not for one page of it
    // Read for one page: the content objects of every other page, by page, to be looked for once
    // that page is made (stampedPagePreview), when nothing else needs the source.
    std::vector<std::pair<long long, QPDFObjGen>> other_contents;
    // A page too large to be placed: the copy fails with it, a survey does not.
    std::exception_ptr form_failure;
};

// Reads input_file for its copy, each page released once its form is made. With only_page, reads
// only that page (0-based) for its copy; every page is counted still. Tells progress how far the
// reading has come and stops (CopyStopped) when it asks to. Throws CopyError (without the file's
// name), qpdf's QPDFExc, or CopyStopped.
SourceRead readSource(const std::string& input_file, StampingProgress& progress,
                      std::optional<long long> only_page = std::nullopt);

// The stamped copy of a source read, ready to be written. Throws as readSource does.
CopyDocument buildCopy(SourceRead read, const RunSettings& settings, StampMode mode);

// Reads input_file and turns it into the stamped copy, ready to be written. With only_page, the
// copy holds just the page made from that source page (0-based), stamped as in the whole copy
// ("3/12" stays "3/12"); an index past the last page leaves the copy with one blank page, as
// for a source without pages. Throws CopyError (without the file's name), qpdf's QPDFExc, or
// CopyStopped.
CopyDocument buildCopy(const std::string& input_file, const RunSettings& settings, StampMode mode,
                       StampingProgress& progress,
                       std::optional<long long> only_page = std::nullopt);

// Writes copy's file to output, reporting the pages written to progress and stopping when it
// asks to. Throws as saveCopy does; returns what the pages reached that qpdf could not read.
std::vector<UnreadPart> writeCopy(const CopyDocument& copy, const FileOutput& output,
                                  StampingProgress& progress);

// Writes copy to output_file through a temporary file (see saveIntoPlace), reporting the pages
// written to progress and stopping when it asks to. Throws CopyError (without the source's
// name), qpdf's QPDFExc, or CopyStopped. A source file that has changed since it was opened, in
// size, time or identity, leaves the copy out of place: what was read of it may be of either
// version. Returns what the pages reached that qpdf could not read.
std::vector<UnreadPart> saveCopy(const CopyDocument& copy, const std::string& output_file,
                                 StampingProgress& progress,
                                 Temporary first_choice = Temporary::Unnamed,
                                 TemporarySweep* sweep = nullptr);

// Inside a catch block: throws the failure being handled again as a CopyError that names
// input_file once and gives the reason in the run's words (CopyStopped passes unchanged).
// Failures of building a copy and of writing it take this one path.
[[noreturn]] void rethrowNamingTheSource(const std::string& input_file);

}  // namespace morvane
