// The text label: the content operators that draw a line of text at a point given in
// millimetres (shared with the page-number stamp), where a stamp lands on a page of its own size,
// and the room each stamp's glyphs take. Its font is the Japanese one of japanese_font.h.
#pragma once

#include <string>
#include <string_view>

#include "stamping/run_settings.h"

namespace morvane {

struct PageSize;  // stamping/pdf/page_geometry.h

// 72 / 25.4 points per millimetre, plus shift points, written as a PDF number.
std::string pointsFromMm(long long mm, double shift = 0);

// How far a stamp moves from where its millimetres put it, in points.
struct Shift {
    double dx = 0, dy = 0;
};

// On a page of its own size a stamp keeps its relation to the page's edges: a position in the
// left, middle or right third of A4's width keeps its distance from the page's left edge, centre
// or right edge, and likewise for the height. On A4 it stays where its millimetres put it.
Shift shiftOn(const PageSize& page, int x_mm, int y_mm);

// "BT /font size Tf x y Td string Tj ET": one line of text whose baseline starts at (x_mm, y_mm),
// moved by shift. pdf_string is a complete PDF string token, "(...)" or "<...>".
std::string textLine(std::string_view font_resource, int font_size, int x_mm, int y_mm,
                     std::string_view pdf_string, Shift shift = {});

// textLine's operators up to its string, and those after it: for a line that each page writes
// with a string of its own.
std::string textLineStart(std::string_view font_resource, int font_size, int x_mm, int y_mm,
                          Shift shift = {});
inline constexpr std::string_view kTextLineEnd = " Tj ET\n";

// The label stamp: insert_text in the label font (resource font_resource) at font_size1,
// baseline starting at (x1, y1), moved by shift, filled in the label's colour; when boxed, on a
// white box framed in that colour. An empty label draws no box.
std::string labelOperators(const RunSettings& settings, std::string_view font_resource,
                           Shift shift = {});

// The room a stamp takes around the start of its baseline, in points: x from left to right,
// y from bottom to top. Empty (all 0) for a stamp that draws nothing.
struct StampExtent {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool empty() const { return right <= left || top <= bottom; }
};

// The label's room: its characters' advances in the label font at font_size1, from the font's
// descent to its ascent (its em box, 120 below the baseline and 880 above, per 1000), and the
// box with its frame around them when the label is boxed. The label's one measure: its box is
// drawn to it, and the run keeps it on the page by it.
StampExtent labelExtent(const RunSettings& settings);

// A page number's room in Times-Roman at font_size2: its advances (digits 500, "/" 278, "-" 333
// per 1000), from the lowest to the highest ink of those glyphs (22 below the baseline, 688
// above): a page number has no letter that descends.
StampExtent pageNumberExtent(std::string_view footer_text, int font_size2);

}  // namespace morvane
