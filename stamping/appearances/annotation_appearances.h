// Comments that carry no appearance of their own, drawn as viewers draw them.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <vector>

#include "stamping/appearances/appearance_text.h"

namespace morvane {

// Gives every markup annotation on pages that has no normal appearance (highlights, underlines,
// strike-outs, squiggles, ink, squares, circles, lines, polygons, polylines, free text and
// notes) one drawn from its own entries, the way viewers draw it, so it can be flattened. Free
// text in a standard font uses the one kept in standard, or keeps there the one it makes.
void addMarkupAppearances(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages,
                          StandardFonts& standard);

}  // namespace morvane
