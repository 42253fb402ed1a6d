#include "stamping/pdf/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <qpdf/QPDFMatrix.hh>

#include "stamping/pdf/page_form.h"

namespace morvane {

namespace {

// Less than a hundredth of an inch: what numbers rounded in the source's boxes make of a page
// as large as the copy's.
constexpr double kOverhangPoints = 0.5;

// A box with a number too large for a double is as unusable as a missing one.
std::optional<Box> boxOf(QPDFObjectHandle h) {
    if (!h.isRectangle()) return std::nullopt;
    const auto r = h.getArrayAsRectangle();
    if (!std::isfinite(r.llx) || !std::isfinite(r.lly) || !std::isfinite(r.urx) ||
        !std::isfinite(r.ury))
        return std::nullopt;
    return Box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
               std::max(r.lly, r.ury)};
}

}  // namespace

// qpdf's getAttribute does the same but builds a set of the nodes it visits on every call, and
// qpdf makes a new described null object for every key asked of a dictionary that lacks it:
// together they cost a copy of 10,000 pages a fifth of its time. So a key is asked for only
// where it is present. A page tree is rarely more than a few levels deep; a bound on the walk
// is enough to stop a loop of /Parent links.
QPDFObjectHandle inheritedAttribute(QPDFPageObjectHelper& page, const std::string& key) {
    QPDFObjectHandle node = page.getObjectHandle();
    for (int depth = 0; depth < 1000 && node.isDictionary(); ++depth) {
        if (node.hasKey(key)) return node.getKey(key);
        if (!node.hasKey("/Parent")) break;
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

Box visibleBox(QPDFPageObjectHelper& page) {
    constexpr Box letter{0, 0, 612, 792};
    Box media = boxOf(inheritedAttribute(page, "/MediaBox")).value_or(letter);
    if (media.empty()) media = letter;
    const auto crop = boxOf(inheritedAttribute(page, "/CropBox"));
    if (!crop) return media;
    const Box clipped{std::max(media.llx, crop->llx), std::max(media.lly, crop->lly),
                      std::min(media.urx, crop->urx), std::min(media.ury, crop->ury)};
    return clipped.empty() ? media : clipped;
}

int rotation(QPDFPageObjectHelper& page) {
    auto r = inheritedAttribute(page, "/Rotate");
    if (!r.isInteger()) return 0;
    const long long degrees = ((r.getIntValue() % 360) + 360) % 360;
    return degrees % 90 == 0 ? static_cast<int>(degrees) : 0;
}

double userUnit(QPDFPageObjectHelper& page) {
    auto dict = page.getObjectHandle();
    auto u = dict.hasKey("/UserUnit") ? dict.getKey("/UserUnit") : QPDFObjectHandle::newNull();
    double unit = u.isNumber() ? u.getNumericValue() : 1.0;
    return unit > 0 && std::isfinite(unit) ? unit : 1.0;
}

QPDFObjectHandle::Matrix placement(const Box& v, int degrees, double unit) {
    QPDFObjectHandle::Matrix m;
    switch (degrees) {
        case 90:
            m = {0, -1, 1, 0, -v.lly, v.urx};
            break;
        case 180:
            m = {-1, 0, 0, -1, v.urx, v.ury};
            break;
        case 270:
            m = {0, 1, -1, 0, v.ury, -v.llx};
            break;
        default:
            m = {1, 0, 0, 1, -v.llx, -v.lly};
            break;
    }
    return {m.a * unit, m.b * unit, m.c * unit, m.d * unit, m.e * unit, m.f * unit};
}

Box placedBox(const PageForm& form) {
    const QPDFMatrix m = form.matrix ? QPDFMatrix(*form.matrix) : QPDFMatrix();
    const auto r = m.transformRectangle(
        QPDFObjectHandle::Rectangle(form.bbox.llx, form.bbox.lly, form.bbox.urx, form.bbox.ury));
    return {r.llx, r.lly, r.urx, r.ury};
}

PageSize sizeOf(const Box& placed) {
    const auto rounded = [](double x) { return std::round(x * 1e4) / 1e4; };
    return {rounded(placed.urx - placed.llx), rounded(placed.ury - placed.lly)};
}

PageSize keptSize(QPDFPageObjectHelper& page) {
    const Box v = visibleBox(page);
    const QPDFMatrix m(placement(v, rotation(page), userUnit(page)));
    const auto r = m.transformRectangle(QPDFObjectHandle::Rectangle(v.llx, v.lly, v.urx, v.ury));
    return sizeOf({r.llx, r.lly, r.urx, r.ury});
}

std::vector<PagesOfSize> pagesBySize(const std::vector<PageSize>& sizes_of_pages) {
    std::vector<PagesOfSize> sizes;
    std::map<PageSize, size_t> of_size;
    for (size_t i = 0; i < sizes_of_pages.size(); ++i) {
        const auto [at, added] = of_size.try_emplace(sizes_of_pages[i], sizes.size());
        const auto page = static_cast<long long>(i);
        if (added)
            sizes.push_back({sizes_of_pages[i], page, page});
        else
            sizes[at->second].last = page;
    }
    return sizes;
}

bool cutOff(const Box& placed, const PageSize& page) {
    return placed.llx < -kOverhangPoints || placed.lly < -kOverhangPoints ||
           placed.urx > page.width + kOverhangPoints || placed.ury > page.height + kOverhangPoints;
}

}  // namespace morvane
