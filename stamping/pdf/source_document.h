// The source document as viewers find it: opened where qpdf's own repair gives up for lack of a
// trailer or a catalog, and with its pages where its page tree is lost.
#pragma once

#include <functional>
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

// Reads the objects of src's page tree, calling read(j, N) as about j of the N pages its root
// counts have been read. On a large file this is most of the time the source takes before its
// pages are copied, and sourcePages then finds them read; a tree that loops is read once.
void readPageTree(QPDF& src, const std::function<void(long long j, long long N)>& read);

}  // namespace morvane
