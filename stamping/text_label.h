// The text label: the content operators that draw a line of text at a point given in
// millimetres (shared with the page-number stamp). Its font is the Japanese one of
// japanese_font.h.
#pragma once

#include <string>
#include <string_view>

#include "stamping/run_settings.h"

namespace morvane {

// 72 / 25.4 points per millimetre, plus shift points, written as a PDF number.
std::string pointsFromMm(long long mm, double shift = 0);

// How far a stamp moves from where its millimetres put it, in points.
struct Shift {
    double dx = 0, dy = 0;
};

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
// baseline starting at (x1, y1), moved by shift, filled in the label's colour.
std::string labelOperators(const RunSettings& settings, std::string_view font_resource,
                           Shift shift = {});

}  // namespace morvane
