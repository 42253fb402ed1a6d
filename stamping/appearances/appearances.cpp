#include "stamping/appearances/appearances.h"

#include <algorithm>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "stamping/appearances/annotation_appearances.h"
#include "stamping/appearances/field_appearances.h"

namespace morvane {

// Flattening copies inherited resources into every page on its way, so it runs only when there
// is something to flatten.
void flattenVisibleAnnotations(QPDF& src, std::vector<QPDFPageObjectHelper>& pages) {
    if (std::none_of(pages.begin(), pages.end(),
                     [](auto& p) { return p.getObjectHandle().hasKey("/Annots"); }))
        return;
    // qpdf places no-rotate annotations by the page's own /Rotate, so inherited values go down.
    src.pushInheritedAttributesToPage();
    // qpdf flattens only appearances that are there; those a viewer draws itself are drawn first.
    addMarkupAppearances(src, pages);
    addFieldAppearances(src, pages);
    QPDFPageDocumentHelper(src).flattenAnnotations(0, an_hidden | an_no_view);
    pages = QPDFPageDocumentHelper(src).getAllPages();
}

}  // namespace morvane
