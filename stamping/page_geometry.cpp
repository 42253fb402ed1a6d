/*
 * Reduces a page's boxes, rotation and unit to plain values, with defaults for unusable entries,
 * and turns such values into the matrix that brings the visible box upright with its lower left
 * corner at the origin.
 */
#include "stamping/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace morvane {

namespace {

// A box with a number too large for a double is as unusable as a missing one.
std::optional<Box> boxOf(QPDFObjectHandle h) {
    if (!h.isRectangle()) return std::nullopt;
    const auto r = h.getArrayAsRectangle();
    if (!std::isfinite(r.llx) || !std::isfinite(r.lly) || !std::isfinite(r.urx) ||
        !std::isfinite(r.ury))
        return std::nullopt;
    // The corners may come in either order; later clipping relies on llx <= urx and lly <= ury.
    return Box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
               std::max(r.lly, r.ury)};
}

}  // namespace

Box visibleBox(QPDFPageObjectHelper& page) {
    constexpr Box letter{0, 0, 612, 792};
    Box media = boxOf(page.getAttribute("/MediaBox", false)).value_or(letter);
    if (media.empty()) media = letter;
    const auto crop = boxOf(page.getAttribute("/CropBox", false));
    if (!crop) return media;
    const Box clipped{std::max(media.llx, crop->llx), std::max(media.lly, crop->lly),
                      std::min(media.urx, crop->urx), std::min(media.ury, crop->ury)};
    // A crop box wholly off the media box leaves nothing, so the media box counts instead.
    return clipped.empty() ? media : clipped;
}

int rotation(QPDFPageObjectHelper& page) {
    auto r = page.getAttribute("/Rotate", false);
    if (!r.isInteger()) return 0;
    // The remainder keeps its sign in C++, hence the second step: -90 becomes 270.
    const long long degrees = ((r.getIntValue() % 360) + 360) % 360;
    return degrees % 90 == 0 ? static_cast<int>(degrees) : 0;
}

double userUnit(QPDFPageObjectHelper& page) {
    auto u = page.getObjectHandle().getKey("/UserUnit");
    double unit = u.isNumber() ? u.getNumericValue() : 1.0;
    return unit > 0 && std::isfinite(unit) ? unit : 1.0;
}

QPDFObjectHandle::Matrix placement(const Box& v, int degrees, double unit) {
    QPDFObjectHandle::Matrix m;
    switch (degrees) {
        // Clockwise: in a box 0 0 612 792, (612, 0) lands on (0, 0) and (0, 0) on (0, 612).
        case 90: m = {0, -1, 1, 0, -v.lly, v.urx}; break;
        case 180: m = {-1, 0, 0, -1, v.urx, v.ury}; break;
        case 270: m = {0, 1, -1, 0, v.ury, -v.llx}; break;
        default: m = {1, 0, 0, 1, -v.llx, -v.lly}; break;
    }
    // The shift is scaled too: with llx 10 and unit 2, x = 10 gives 20 - 20 = 0.
    return {m.a * unit, m.b * unit, m.c * unit, m.d * unit, m.e * unit, m.f * unit};
}

}  // namespace morvane
