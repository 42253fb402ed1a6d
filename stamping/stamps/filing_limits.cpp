/*
 * Turns a copy's name and, when given, its page survey into warning lines: the name's line first,
 * then one for each surveyed size that matches neither A4 nor A3.
 */
#include "stamping/stamps/filing_limits.h"

#include <cmath>

#include "stamping/bundle/file_names.h"
#include "stamping/run_settings.h"

namespace morvane {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr PageSize kA3{841.89, 1190.55};

// Compares both ways round, so a page on its side matches too: 1191 x 842 fails A3's first pairing
// but passes the second, off by 0.45 and 0.11 points.
bool near(const PageSize& page, const PageSize& paper) {
    const auto close = [](double a, double b) { return std::abs(a - b) <= kFilingSizeTolerance; };
    return (close(page.width, paper.width) && close(page.height, paper.height)) ||
           (close(page.width, paper.height) && close(page.height, paper.width));
}

}  // namespace

bool isFilingPageSize(const PageSize& page) { return near(page, kA4) || near(page, kA3); }

std::vector<std::string> filingWarnings(const std::string& copy_name, const PageSurvey* survey) {
    std::vector<std::string> lines;
    if (const long long characters = charactersIn(copy_name); characters > kFilingNameLimit)
        lines.push_back(longNameLine(copy_name, characters));
    // A null survey leaves only the name checked. Sizes are reported in millimetres: 612 points
    // become 215.9.
    if (survey)
        for (const PagesOfSize& pages : survey->sizes)
            if (!isFilingPageSize(pages.size))
                lines.push_back(filingPageSizeLine(copy_name, pages.first + 1,
                                                   pages.size.width / kPointsPerMm,
                                                   pages.size.height / kPointsPerMm));
    return lines;
}

}  // namespace morvane
