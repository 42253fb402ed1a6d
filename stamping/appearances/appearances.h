// Annotations as a viewer draws them, made part of the page.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <vector>

namespace morvane {

// Annotations a viewer shows (filled form fields, comments, stamps) become part of the page;
// hidden and no-view annotations stay out, as in a viewer. pages are the source's page tree's,
// which holds the pages that are dictionaries, and pages that are null besides (released).
void flattenVisibleAnnotations(QPDF& src, std::vector<QPDFPageObjectHelper>& pages);

}  // namespace morvane
