#include "stamping/stamps/stamp_fit.h"

#include <algorithm>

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

std::optional<std::string> stampOffPage(const RunFile& file, StampMode mode,
                                        const std::optional<PageSurvey>& survey) {
    const RunSettings& settings = file.settings;
    // A copy without pages carries no stamp. Uncounted, a source is taken to have one page: only
    // the label is then measured, since every page number fits (surveyNeeded).
    const long long N = survey ? survey->N : 1;
    if (N <= 0) return std::nullopt;
    std::vector<PagesOfSize> sizes = settings.options.keep_page_size && survey
                                         ? survey->sizes
                                         : std::vector<PagesOfSize>{{kA4, 0, N - 1}};
    for (const PagesOfSize& pages : sizes) {
        for (long long i : {pages.first, pages.last}) {
            for (const PlacedStamp& stamp : stampsOnPage(settings, mode, i, N, pages.size)) {
                if (!survey && !stamp.label) continue;
                const Overhang by = overhangOf(stamp, pages.size);
                if (!leavesPage(by)) continue;
                std::optional<std::pair<double, double>> page_mm;
                if (settings.options.keep_page_size)
                    page_mm = {pages.size.width / kPointsPerMm, pages.size.height / kPointsPerMm};
                return stampOffPageMessage(stamp.label, stamp.text, by.left, by.bottom, by.right,
                                           by.top, page_mm, i + 1);
            }
        }
    }
    return std::nullopt;
}

}  // namespace morvane
