// Where a source page lands on the copy's page: the part a viewer shows, turned upright and at
// its physical size, with its lower-left corner at the origin.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <vector>

namespace morvane {

struct Box {
    double llx, lly, urx, ury;
    bool empty() const { return urx <= llx || ury <= lly; }
};

// A page's width and height, in points.
struct PageSize {
    double width, height;
    bool operator<(const PageSize& other) const {
        return width < other.width || (width == other.width && height < other.height);
    }
};

// The copy's page unless it takes its source page's size: A4 portrait.
inline constexpr PageSize kA4{595.28, 841.89};

// The pages of a source by the size their copy gives them when they keep their own: each size
// once, in the order of its first page, with the first and last page (0-based) of that size.
struct PagesOfSize {
    PageSize size;
    long long first = 0, last = 0;
};
struct PageSurvey {
    long long N = 0;                 // the source's page count
    std::vector<PagesOfSize> sizes;  // empty unless asked for
};

// The page's own value of an inheritable key (/MediaBox, /CropBox, /Resources, /Rotate), or
// the nearest one up the page tree; null when there is none.
QPDFObjectHandle inheritedAttribute(QPDFPageObjectHelper& page, const std::string& key);

// What a viewer shows: the CropBox clipped to the MediaBox. Viewers fall back to the MediaBox
// when the two do not overlap, and to US Letter when the MediaBox is missing or has no area.
Box visibleBox(QPDFPageObjectHelper& page);

// The page's /Rotate (own or inherited) as 0, 90, 180 or 270.
int rotation(QPDFPageObjectHelper& page);

// The page's /UserUnit, 1 when absent or unusable.
double userUnit(QPDFPageObjectHelper& page);

// Maps the visible box v, turned upright by `degrees` as a viewer shows it and scaled by `unit`
// to its physical size, onto the output page with its lower-left corner at the origin.
QPDFObjectHandle::Matrix placement(const Box& v, int degrees, double unit);

// The size of the box a source page is placed at: the page as a viewer shows it, upright, at its
// physical size, rounded so that the same size reached by different sums is one size.
PageSize sizeOf(const Box& placed);

// The size a page takes on a copy that keeps it.
PageSize keptSize(QPDFPageObjectHelper& page);

// The pages of these sizes, in order, by size (see PageSurvey).
std::vector<PagesOfSize> pagesBySize(const std::vector<PageSize>& sizes_of_pages);

// Whether a source page placed at `placed` on a copy page of `page`'s size has a visible part
// beyond it, which the copy cuts off. An overhang of rounding, as 595.3 points against A4's
// 595.28, cuts nothing off.
bool cutOff(const Box& placed, const PageSize& page);

}  // namespace morvane
