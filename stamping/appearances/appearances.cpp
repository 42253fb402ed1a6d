#include "stamping/appearances/appearances.h"

#include <algorithm>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "stamping/appearances/annotation_appearances.h"
#include "stamping/appearances/field_appearances.h"
#include "stamping/appearances/layers.h"

namespace morvane {

namespace {

// An annotation on a layer the document opens hidden is hidden as viewers hide it: it leaves
// its page's annotations, so that nothing draws or flattens it, whether its appearance is its
// own or would be drawn here. The annotation itself stays as it is: a link taken before keeps
// its own flags.
void hideOnHiddenLayers(QPDF& src, std::vector<QPDFPageObjectHelper>& pages) {
    if (!src.getRoot().hasKey("/OCProperties")) return;
    const DefaultView view(src);
    for (auto& page : pages) {
        auto dict = page.getObjectHandle();
        auto annots = dict.getKey("/Annots");
        if (!annots.isArray()) continue;
        auto kept = QPDFObjectHandle::newArray();
        for (auto annot : annots.aitems())
            if (!annot.isDictionary() || !annot.hasKey("/OC") || view.shows(annot.getKey("/OC")))
                kept.appendItem(annot);
        if (kept.getArrayNItems() != annots.getArrayNItems()) dict.replaceKey("/Annots", kept);
    }
}

}  // namespace

// Flattening copies inherited resources into every page on its way, so it runs only when there
// is something to flatten. qpdf flattens the pages of the tree, which are the pages that are
// dictionaries: those taken before are null, and need nothing. Each page is changed where it
// stands, so pages holds them as they are flattened.
void flattenVisibleAnnotations(QPDF& src, std::vector<QPDFPageObjectHelper>& pages) {
    if (std::none_of(pages.begin(), pages.end(), [](auto& p) {
            auto page = p.getObjectHandle();
            return page.isDictionary() && page.hasKey("/Annots");
        }))
        return;
    std::vector<QPDFPageObjectHelper> present;
    for (auto& page : pages)
        if (page.getObjectHandle().isDictionary()) present.push_back(page);
    // qpdf places no-rotate annotations by the page's own /Rotate, so inherited values go down.
    src.pushInheritedAttributesToPage();
    hideOnHiddenLayers(src, present);
    // qpdf flattens only appearances that are there; those a viewer draws itself are drawn first.
    // A comment and a field in the same standard font share it.
    StandardFonts standard;
    addMarkupAppearances(src, present, standard);
    addFieldAppearances(src, present, standard);
    QPDFPageDocumentHelper(src).flattenAnnotations(0, an_hidden | an_no_view);
}

}  // namespace morvane
