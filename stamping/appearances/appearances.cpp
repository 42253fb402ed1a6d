#include "stamping/appearances/appearances.h"

#include <algorithm>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "stamping/appearances/annotation_appearances.h"
#include "stamping/appearances/field_appearances.h"
#include "stamping/appearances/layers.h"

namespace morvane {

namespace {

// An annotation on a layer the document opens hidden is hidden as viewers hide it: flattening
// passes over hidden annotations, whether their appearance is their own or drawn here.
void hideOnHiddenLayers(QPDF& src, std::vector<QPDFPageObjectHelper>& pages) {
    if (!src.getRoot().hasKey("/OCProperties")) return;
    const DefaultView view(src);
    for (auto& page : pages)
        for (auto& annotation : page.getAnnotations()) {
            auto annot = annotation.getObjectHandle();
            if (!annot.hasKey("/OC") || view.shows(annot.getKey("/OC"))) continue;
            annot.replaceKey("/F", QPDFObjectHandle::newInteger(annotation.getFlags() | an_hidden));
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
    hideOnHiddenLayers(src, pages);
    // qpdf flattens only appearances that are there; those a viewer draws itself are drawn first.
    // A comment and a field in the same standard font share it.
    StandardFonts standard;
    addMarkupAppearances(src, pages, standard);
    addFieldAppearances(src, pages, standard);
    QPDFPageDocumentHelper(src).flattenAnnotations(0, an_hidden | an_no_view);
    pages = QPDFPageDocumentHelper(src).getAllPages();
}

}  // namespace morvane
