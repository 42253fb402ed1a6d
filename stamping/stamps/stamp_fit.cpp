#include "stamping/stamps/stamp_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "stamping/bundle/numbering.h"

namespace morvane {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
// A stamp that reaches less than this past an edge, in points, stays on the page: what the
// copy's numbers, written to four decimals, make of one that ends on the edge.
constexpr double kTolerancePoints = 0.001;

PlacedStamp placed(bool label, std::string text, const StampExtent& e, int x_mm, int y_mm,
                   const PageSize& page) {
    const Shift shift = shiftOn(page, x_mm, y_mm);
    const double x = x_mm * kPointsPerMm + shift.dx, y = y_mm * kPointsPerMm + shift.dy;
    return {label, std::move(text), x + e.left, y + e.bottom, x + e.right, y + e.top};
}

// The page numbers of a copy are start_pg + i; the widest of a run of pages is at one of its ends.
const char* const kWidestConceivable = "9999999999999999999";

}  // namespace

SurveyNeed surveyNeeded(const RunSettings& settings, StampMode mode) {
    if (settings.options.keep_page_size) return SurveyNeed::PageSizes;
    if (mode == StampMode::Text) return SurveyNeed::Nothing;
    // Page numbers as wide as any a copy can print: when even they fit on A4, no count is needed.
    std::string widest = kWidestConceivable;
    if (settings.pg_pattern == "#/#") widest += std::string("/") + kWidestConceivable;
    const PlacedStamp number =
        placed(false, widest, pageNumberExtent(widest, settings.font_size2, settings.fonts),
               settings.x2, settings.y2, kA4);
    return leavesPage(overhangOf(number, kA4)) ? SurveyNeed::PageCount : SurveyNeed::Nothing;
}

std::vector<PlacedStamp> stampsOnPage(const RunSettings& settings, StampMode mode,
                                      long long page_index, long long N, const PageSize& page) {
    std::vector<PlacedStamp> stamps;
    const bool label = mode != StampMode::PageNumbers &&
                       (page_index == 0 || !settings.options.label_first_page_only);
    if (label && !labelExtent(settings).empty())
        stamps.push_back(placed(true, settings.insert_text, labelExtent(settings), settings.x1,
                                settings.y1, page));
    if (mode != StampMode::Text) {
        const std::string text = footerText(settings.start_pg + page_index, settings.pg_pattern,
                                            settings.pg_total.value_or(N));
        const StampExtent extent = pageNumberExtent(text, settings.font_size2, settings.fonts);
        if (!extent.empty())
            stamps.push_back(placed(false, text, extent, settings.x2, settings.y2, page));
    }
    return stamps;
}

Overhang overhangOf(const PlacedStamp& stamp, const PageSize& page) {
    const auto mm = [](double points) {
        return points > kTolerancePoints ? points / kPointsPerMm : 0.0;
    };
    return {mm(-stamp.llx), mm(-stamp.lly), mm(stamp.urx - page.width),
            mm(stamp.ury - page.height)};
}

bool leavesPage(const Overhang& o) {
    return o.left > 0 || o.bottom > 0 || o.right > 0 || o.top > 0;
}

namespace {

// Calls measure with each stamp a copy of file would carry on the pages that decide, the first
// and last of each size, and the page's size and index, until it returns true.
void forEachStampMeasured(
    const RunSettings& settings, StampMode mode, const std::optional<PageSurvey>& survey,
    const std::function<bool(const PlacedStamp&, const PageSize&, long long)>& measure) {
    // A copy without pages carries no stamp. Uncounted, a source is taken to have one page: only
    // the label is then measured, since every page number fits (surveyNeeded).
    const long long N = survey ? survey->N : 1;
    if (N <= 0) return;
    const std::vector<PagesOfSize> sizes = settings.options.keep_page_size && survey
                                               ? survey->sizes
                                               : std::vector<PagesOfSize>{{kA4, 0, N - 1}};
    for (const PagesOfSize& pages : sizes)
        for (long long i : {pages.first, pages.last})
            for (const PlacedStamp& stamp : stampsOnPage(settings, mode, i, N, pages.size))
                if ((survey || stamp.label) && measure(stamp, pages.size, i)) return;
}

}  // namespace

std::optional<StampOff> stampOffPage(const RunFile& file, StampMode mode,
                                     const std::optional<PageSurvey>& survey) {
    std::optional<StampOff> off;
    forEachStampMeasured(file.settings, mode, survey,
                         [&](const PlacedStamp& stamp, const PageSize& page, long long i) {
                             const Overhang by = overhangOf(stamp, page);
                             if (!leavesPage(by)) return false;
                             std::optional<PageSize> own;
                             if (file.settings.options.keep_page_size) own = page;
                             off = StampOff{stamp, by, own, i + 1};
                             return true;
                         });
    return off;
}

std::optional<int> nearestPlaceInside(const RunFile& file, StampMode mode,
                                      const std::optional<PageSurvey>& survey, bool label,
                                      Axis axis, bool down) {
    RunSettings settings = file.settings;
    int& place = label ? (axis == Axis::X ? settings.x1 : settings.y1)
                       : (axis == Axis::X ? settings.x2 : settings.y2);
    // How far the stamp reaches past the edge it is moved away from, and past either, on the
    // pages measured, in millimetres.
    struct Reach {
        double toward = 0, either = 0;
    };
    const auto reach = [&] {
        Reach r;
        forEachStampMeasured(settings, mode, survey,
                             [&](const PlacedStamp& stamp, const PageSize& page, long long) {
                                 if (stamp.label != label) return false;
                                 const Overhang by = overhangOf(stamp, page);
                                 const double low = axis == Axis::X ? by.left : by.bottom;
                                 const double high = axis == Axis::X ? by.right : by.top;
                                 r.toward = std::max(r.toward, down ? high : low);
                                 r.either = std::max({r.either, low, high});
                                 return false;
                             });
        return r;
    };
    // Moved by what it reaches past the edge, the stamp stays on the page, unless on a page of
    // its own size it crosses into another third of A4 and so moves with the page's edge or
    // centre: then it is moved again from there. Inside at that edge and still past the other,
    // it is longer than the page allows.
    const int step = down ? -1 : 1;
    long long at = place;
    for (int moves = 0; moves < 16; ++moves) {
        if (at < std::numeric_limits<int>::min() || at > std::numeric_limits<int>::max())
            return std::nullopt;
        place = static_cast<int>(at);
        const Reach r = reach();
        if (r.either == 0) return place;
        if (r.toward == 0) return std::nullopt;
        at += step * std::max(1LL, static_cast<long long>(std::ceil(r.toward - 1e-9)));
    }
    return std::nullopt;
}

}  // namespace morvane
