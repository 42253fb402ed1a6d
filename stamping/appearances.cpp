#include "stamping/appearances.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>

namespace morvane {

namespace {

// A form that asks the viewer to build its fields' appearances gets them built here, since qpdf
// leaves such fields out when flattening.
void generateFieldAppearances(QPDF& src) {
    QPDFAcroFormDocumentHelper forms(src);
    if (!forms.getNeedAppearances()) return;
    forms.generateAppearancesIfNeeded();
    // qpdf fills in a generated appearance through a filter that its writer runs only for the
    // stream's original data; flattening reads the appearance now, so store the text now.
    for (auto& page : QPDFPageDocumentHelper(src).getAllPages())
        for (auto& widget : forms.getWidgetAnnotationsForPage(page)) {
            auto appearance = widget.getAppearanceStream("/N");
            if (appearance.isStream() &&
                forms.getFieldForAnnotation(widget).getFieldType() != "/Btn")
                appearance.replaceStreamData(appearance.getStreamData(),
                                             QPDFObjectHandle::newNull(),
                                             QPDFObjectHandle::newNull());
        }
}

}  // namespace

// Flattening copies inherited resources into every page on its way, so it runs only when there
// is something to flatten.
void flattenVisibleAnnotations(QPDF& src, std::vector<QPDFPageObjectHelper>& pages) {
    if (std::none_of(pages.begin(), pages.end(),
                     [](auto& p) { return p.getObjectHandle().hasKey("/Annots"); }))
        return;
    // qpdf places no-rotate annotations by the page's own /Rotate, so inherited values go down.
    src.pushInheritedAttributesToPage();
    generateFieldAppearances(src);
    QPDFPageDocumentHelper(src).flattenAnnotations(0, an_hidden | an_no_view);
    pages = QPDFPageDocumentHelper(src).getAllPages();
}

}  // namespace morvane
