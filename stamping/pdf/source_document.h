// The source document as viewers find it: opened where qpdf's own repair gives up for lack of a
// trailer or a catalog, and with its pages where its page tree is lost.
#pragma once

#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>
#include <vector>

namespace morvane {

// Opens input_file with qpdf, repairing as viewers do. Throws qpdf's QPDFExc when the file
// cannot be read as a PDF, or CopyError when it cannot be opened at all.
std::unique_ptr<QPDF> openSource(const std::string& input_file);

// The source's pages in document order. When its page tree yields none, the page objects the
// file holds become its pages, in the order they appear in the file, under a new tree.
std::vector<QPDFPageObjectHelper> sourcePages(QPDF& src);

}  // namespace morvane
