// The preview's pictures read the way a person compares them with a copy: pages rendered by
// poppler, pixels that differ, ink where a stamp should stand; and a folder's state, to show
// that looking at it changed nothing.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "tests/fixtures.h"

namespace morvane::testing {

// A page of a PDF as pdftoppm draws it, width x height pixels, or at a low resolution when
// no size is given.
QImage popplerRender(const fs::path& pdf, int page, QSize size = {});

// Pixels whose colour differs by more than a little in some channel.
struct PixelDifference {
    int pixels = 0;
    int total = 0;
};
PixelDifference pixelDifference(const QImage& a, const QImage& b);

// Share of dark pixels in a box of 20 x 12 points whose lower-left corner is a point of the
// copy's page given in millimetres, page_area being where picture shows that page, A4 unless its
// width in points is given: where a line of text starting there puts its ink. With is_ink, the
// pixels it accepts.
double inkAt(const QImage& picture, const QRect& page_area, double x_mm, double y_mm,
             const std::function<bool(QRgb)>& is_ink = {}, double page_width = 595.28);

// Names, bytes and modification times of everything in a folder.
std::map<std::string, std::pair<std::string, long long>> stateOf(const fs::path& folder);

}  // namespace morvane::testing
