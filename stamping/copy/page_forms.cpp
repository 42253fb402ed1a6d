#include "stamping/copy/page_forms.h"

#include <cmath>
#include <memory>
#include <vector>

#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/page_geometry.h"

namespace morvane {

PageForm pageForm(QPDFPageObjectHelper& page, long long index, const QPDFObjectHandle& none) {
    const Box v = visibleBox(page);
    // Readers take pages up to some 10^9 points (14,400 units of at most 75,000 points); past
    // that a number no longer reads back as one, so such a page is refused, not written.
    const auto m = placement(v, rotation(page), userUnit(page));
    for (double x : {m.a, m.b, m.c, m.d, m.e, m.f, v.llx, v.lly, v.urx, v.ury})
        if (!(std::abs(x) <= 1e10)) throw CopyError(kPageTooLarge);
    auto dict = page.getObjectHandle();
    // Only keys that are there are asked for: qpdf makes a new object for each one missing.
    PageForm form{dict.getKey("/Contents"),
                  v,
                  nullptr,
                  inheritedAttribute(page, "/Resources"),
                  dict.hasKey("/Group") ? dict.getKey("/Group") : none,
                  index,
                  dict.getObjGen()};
    if (!(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0))
        form.matrix = std::make_unique<const QPDFObjectHandle::Matrix>(m);
    return form;
}

void ContentShown::look(QPDFObjectHandle page) {
    if (shown_) return;
    if (!page.isDictionary()) {
        if (!lost_) lost_ = warnings_.describe(page.getObjGen(), "not found in the file");
        return;
    }
    // Not asked whether it has the key: qpdf takes a key whose value it cannot read for none.
    auto contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> items;
    if (contents.isArray())
        items = contents.getArrayAsVector();
    else
        items.push_back(contents);
    for (auto& item : items) {
        if (item.isStream()) {
            shown_ = true;
            return;
        }
        // qpdf gives a reference to what it cannot read, or the file lacks, as a null.
        if (item.isIndirect() && item.isNull() && !lost_)
            lost_ = warnings_.describe(item.getObjGen(), "not found in the file");
    }
}

void ContentShown::refuseIfNothingShown() const {
    if (!shown_ && lost_) throw CopyError(kNoContentReadable, *lost_);
}

}  // namespace morvane
