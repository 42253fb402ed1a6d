// Reading a source PDF for qpdf with few system calls.
#pragma once

#include <memory>
#include <qpdf/InputSource.hh>
#include <string>

namespace morvane {

// An input source over the file at path. qpdf seeks before nearly every small read; through
// stdio each seek was a system call of its own, a fifth of the time of a copy of many short
// pages. This one keeps a window of the file in memory and reads with pread, so a seek is only
// arithmetic and memory stays flat however large the file. Throws if the file cannot be opened.
// The source reads as if the file ended in tail: a damaged file can so be given a fallback
// that qpdf's recovery finds after everything of the file's own.
std::shared_ptr<InputSource> openForReading(const std::string& path, std::string tail = "");

// Lets go of the window until the source is read again: a source read ahead of its turn and set
// aside holds no more than qpdf's objects.
void releaseWindow(InputSource& source);

}  // namespace morvane
