// Saving a finished copy: laid out as its source was, and put in place only when complete.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "stamping/run_progress.h"

namespace morvane {

// How the copy's file is laid out, taken from the source before its catalog is replaced.
struct FileLayout {
    // Objects go into object streams only where the source packed its own: for a file of
    // plain objects they would save little and cost a small file more time and memory than
    // its copy, and a reader of the source's version may not know them.
    bool object_streams = false;
    std::vector<std::string> minimum_versions;  // the copy declares at least each of these
};

FileLayout layoutOf(QPDF& src);

// Sets writer up to write the copy as laid out: source streams passed through as they are.
void setUpWriter(QPDFWriter& writer, const FileLayout& layout);

// What the copy is written into before it takes its name. An unnamed file in the output's
// folder vanishes with the process that writes it, however that process ends. Where the file
// system has no unnamed files the copy goes to a named one, locked while it is written, and
// the next save in that folder removes whatever a killed process left. Named is asked for
// only by tests, to reach that path on any file system.
enum class Temporary { Unnamed, Named };

// Writes out to a temporary file in output_file's folder and renames it over output_file only
// once complete, so a failure never leaves a partial copy and never harms an existing file.
// Reports the pages written (of N) to progress and stops, leaving nothing behind, when it asks
// to. Throws CopyError, or RunStopped.
void saveIntoPlace(QPDF& out, const std::string& output_file, const FileLayout& layout, long long N,
                   RunProgress& progress, Temporary first_choice = Temporary::Unnamed);

}  // namespace morvane
