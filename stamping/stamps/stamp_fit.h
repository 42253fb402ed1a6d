// Whether the stamps stay on the pages: before a run writes anything, each copy's label and page
// numbers are measured against the pages they land on, A4 or each page's own size, and a stamp
// that would leave a page, wholly or in part, stops the run as a bad number does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stamping/bundle/bundle.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/run_settings.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

// What the check must know of a source besides the settings: nothing (every stamp fits whatever
// the source holds), its page count (the widest page number depends on it), or the sizes of its
// pages as well (they keep their own size).
enum class SurveyNeed { Nothing, PageCount, PageSizes };
SurveyNeed surveyNeeded(const RunSettings& settings, StampMode mode);

// A stamp as it lands on a page of a copy, in points from the page's lower-left corner.
struct PlacedStamp {
    bool label;        // the label, or else the page number
    std::string text;  // what it shows
    double llx, lly, urx, ury;
};

// The stamps the page at page_index (0-based) of a copy of N pages shows on a page of that size.
std::vector<PlacedStamp> stampsOnPage(const RunSettings& settings, StampMode mode,
                                      long long page_index, long long N, const PageSize& page);

// How far a placed stamp reaches past each edge of page, in millimetres (0 where it stays inside).
struct Overhang {
    double left = 0, bottom = 0, right = 0, top = 0;
};
Overhang overhangOf(const PlacedStamp& stamp, const PageSize& page);
bool leavesPage(const Overhang& overhang);

// A stamp of a copy that would leave a page, and by how much.
struct StampOff {
    PlacedStamp stamp;
    Overhang by;
    std::optional<PageSize> own_page;  // the page, where pages keep their own size
    long long page = 0;                // its number in the copy, from 1
};

// The first stamp of file's copy that would leave a page, if any. survey holds what surveyNeeded
// asked for of the source: its page count (none when not asked) and, with keep_page_size, the
// sizes of its pages.
std::optional<StampOff> stampOffPage(const RunFile& file, StampMode mode,
                                     const std::optional<PageSurvey>& survey);

// The place of the label (or else the page number) along one axis, in whole millimetres: its x or
// its y field.
enum class Axis { X, Y };

// The value of that field nearest the one file's settings hold, going down (toward the left or
// the bottom edge) or up, at which the stamp stays between the page's two edges along the axis on
// every page of file's copy measured as stampOffPage measures them; none when moving it so does
// not bring it inside (a stamp longer than the page), or takes it past the range of int.
std::optional<int> nearestPlaceInside(const RunFile& file, StampMode mode,
                                      const std::optional<PageSurvey>& survey, bool label,
                                      Axis axis, bool down);

}  // namespace morvane
