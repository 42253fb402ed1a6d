// Form fields drawn as viewers draw them where the form leaves the drawing to the viewer.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <vector>

#include "stamping/appearances/appearance_text.h"

namespace morvane {

// Gives widgets on pages the appearance a viewer would draw: border and background from /MK and
// /BS, the value in the /DA font (Japanese values in a Japanese font), the mark of a ticked box.
// Drawn for every widget without an appearance, and for text and choice fields when the form asks
// viewers to build appearances (/NeedAppearances), which is then cleared. Standard fonts are
// shared through standard, as for markup annotations.
void addFieldAppearances(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages,
                         StandardFonts& standard);

}  // namespace morvane
