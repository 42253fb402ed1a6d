// Each source page made into the form that draws it on the copy's page.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "stamping/pdf/page_form.h"

namespace morvane {

// A source page as the form that draws it: the part a viewer shows, upright, at its physical
// size and with its lower-left corner at the origin.
// none stands for a key the page lacks: one null for every page, where one of its own would
// weigh on a copy of many pages.
// Throws CopyError for a page too large to be placed.
PageForm pageForm(QPDFPageObjectHelper& page, long long index, const QPDFObjectHandle& none);

}  // namespace morvane
