/*
 * Gives tests a page picture drawn by pdftoppm, two ways to measure pictures, and a snapshot of a
 * folder to compare before and after. A picture from popplerRender can go straight into
 * pixelDifference or inkAt. The functions keep no state between calls.
 */
#include "tests/preview_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cstdlib>

namespace morvane::testing {

// An empty size renders at 40 dots per inch, so a page 720 points wide comes out 400 pixels wide.
QImage popplerRender(const fs::path& pdf, int page, QSize size) {
    TempDir out;
    const std::string scale = size.isEmpty() ? " -r 40"
                                             : " -scale-to-x " + std::to_string(size.width()) +
                                                   " -scale-to-y " + std::to_string(size.height());
    // With -singlefile the output is named page.png, without a page number, which is the name
    // loaded below.
    const auto r = runCommand("pdftoppm -png -f " + std::to_string(page) + " -l " +
                              std::to_string(page) + " -singlefile" + scale + " " +
                              shellQuoted(pdf) + " " + shellQuoted(out.path / "page"));
    EXPECT_EQ(r.status, 0) << r.output;
    return QImage(QString::fromStdString((out.path / "page.png").native()))
        .convertToFormat(QImage::Format_RGB32);
}

PixelDifference pixelDifference(const QImage& a, const QImage& b) {
    PixelDifference d;
    if (a.size() != b.size()) return {1, 1};
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            const int delta =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
            // The widest gap of the three channels decides: 48 still counts as equal, 49 as
            // different.
            d.pixels += delta > 48;
            ++d.total;
        }
    return d;
}

// Returns the share of ink in a box 20 points wide and 12 high whose lower left corner is at x_mm,
// y_mm, measured up from the page's bottom. At one pixel per point that is 21 by 13 samples, both
// edges included.
double inkAt(const QImage& picture, const QRect& page_area, double x_mm, double y_mm,
             const std::function<bool(QRgb)>& is_ink, double page_width) {
    const double px = page_area.width() / page_width;  // pixels per point
    const int left = page_area.left() + qRound(x_mm * kPointsPerMm * px);
    const int bottom = page_area.bottom() - qRound(y_mm * kPointsPerMm * px);
    int dark = 0, all = 0;
    // Samples outside the picture count in all but never as ink, so they lower the share.
    for (int y = bottom - qRound(12 * px); y <= bottom; ++y)
        for (int x = left; x <= left + qRound(20 * px); ++x, ++all)
            dark += picture.valid(x, y) &&
                    (is_ink ? is_ink(picture.pixel(x, y)) : qGray(picture.pixel(x, y)) < 160);
    return double(dark) / all;
}

std::map<std::string, std::pair<std::string, long long>> stateOf(const fs::path& folder) {
    std::map<std::string, std::pair<std::string, long long>> state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat st;
        // lstat gives a symbolic link's own time, whereas the contents below come from its target.
        lstat(entry.path().c_str(), &st);
        state[entry.path().filename().native()] = {
            entry.is_regular_file() ? contentsOf(entry.path()) : "",
            st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return state;
}

}  // namespace morvane::testing
