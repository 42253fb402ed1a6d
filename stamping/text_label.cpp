#include "stamping/text_label.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "stamping/pdf/japanese_font.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/pdf_number.h"

namespace morvane {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// A4 in millimetres, whose thirds decide how a stamp keeps its place on a page of another size.
constexpr int kA4WidthMm = 210, kA4HeightMm = 297;

// The label font's em box, per 1000 of its size: what its font descriptor declares.
constexpr double kLabelAscent = 880, kLabelDescent = 120;
// A boxed label's room between its characters and the frame, in ems, and the frame's width, in
// points: thin, yet drawn by every viewer at any zoom.
constexpr double kBoxPadding = 0.2, kFrameWidth = 0.6;

// Times-Roman's metrics (its AFM) for what a page number holds.
constexpr double kNumberAscent = 688, kNumberDescent = 22;
int timesWidth(char c) {
    switch (c) {
        case '/':
            return 278;
        case '-':
            return 333;
        default:
            return 500;  // every digit
    }
}

// A line of text advance per 1000 of its size wide, from descent below its baseline to ascent
// above, at font_size points. A negative size draws it turned half round about its start.
StampExtent lineExtent(double advance, double ascent, double descent, int font_size) {
    if (advance <= 0 || font_size == 0) return {};
    const double s = font_size / 1000.0;
    return {std::min(0.0, advance * s), std::min(-descent * s, ascent * s),
            std::max(0.0, advance * s), std::max(-descent * s, ascent * s)};
}

StampExtent grown(const StampExtent& e, double by) {
    return {e.left - by, e.bottom - by, e.right + by, e.top + by};
}

// The label's characters' room, without a box.
StampExtent labelTextExtent(const RunSettings& settings) {
    double advance = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(settings.insert_text.data());
    const auto length = static_cast<int32_t>(settings.insert_text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        advance += japaneseFontWidth(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return lineExtent(advance, kLabelAscent, kLabelDescent, settings.font_size1);
}

// The box's rectangle: the characters' room and the padding; its frame is stroked on its edge.
StampExtent boxRectangle(const RunSettings& settings) {
    return grown(labelTextExtent(settings), kBoxPadding * std::abs(settings.font_size1));
}

// Text is filled, so a colour is a fill colour, set in a state of its own: the page number that
// may follow stays black. Black is the default fill and is left unsaid, so a black label's
// content stays what it has always been.
std::string inLabelColour(LabelColour colour, const std::string& text) {
    switch (colour) {
        case LabelColour::Black:
            break;
        case LabelColour::Red:
            return "q 1 0 0 rg\n" + text + "Q\n";
        case LabelColour::Blue:
            return "q 0 0 1 rg\n" + text + "Q\n";
    }
    return text;
}

std::string strokeColour(LabelColour colour) {
    switch (colour) {
        case LabelColour::Red:
            return "1 0 0 RG";
        case LabelColour::Blue:
            return "0 0 1 RG";
        case LabelColour::Black:
            break;
    }
    return "0 G";
}

// White under the label, so it reads over scans and dark pages, framed in the label's colour.
std::string labelBox(const RunSettings& settings, Shift shift) {
    const StampExtent r = boxRectangle(settings);
    const double x = settings.x1 * kPointsPerMm + shift.dx + r.left;
    const double y = settings.y1 * kPointsPerMm + shift.dy + r.bottom;
    return "q 1 g " + strokeColour(settings.options.label_colour) + " " +
           pdfNumber(kFrameWidth, 4) + " w " + pdfNumber(x, 4) + " " + pdfNumber(y, 4) + " " +
           pdfNumber(r.right - r.left, 4) + " " + pdfNumber(r.top - r.bottom, 4) + " re B Q\n";
}

// Along one side: no shift in the first third of A4, half the difference in the middle third,
// all of it in the last.
double shiftAlong(int mm, int a4_mm, double a4_points, double page_points) {
    const long long thirds = 3LL * mm;
    if (thirds < a4_mm) return 0;
    if (thirds < 2LL * a4_mm) return (page_points - a4_points) / 2;
    return page_points - a4_points;
}

}  // namespace

std::string pointsFromMm(long long mm, double shift) {
    return pdfNumber(static_cast<double>(mm) * kPointsPerMm + shift, 4);
}

Shift shiftOn(const PageSize& page, int x_mm, int y_mm) {
    return {shiftAlong(x_mm, kA4WidthMm, kA4.width, page.width),
            shiftAlong(y_mm, kA4HeightMm, kA4.height, page.height)};
}

std::string textLineStart(std::string_view font_resource, int font_size, int x_mm, int y_mm,
                          Shift shift) {
    std::string ops = "BT /";
    ops.append(font_resource);
    ops += " " + std::to_string(font_size) + " Tf " + pointsFromMm(x_mm, shift.dx) + " " +
           pointsFromMm(y_mm, shift.dy) + " Td ";
    return ops;
}

std::string textLine(std::string_view font_resource, int font_size, int x_mm, int y_mm,
                     std::string_view pdf_string, Shift shift) {
    std::string ops = textLineStart(font_resource, font_size, x_mm, y_mm, shift);
    ops.append(pdf_string);
    ops.append(kTextLineEnd);
    return ops;
}

std::string labelOperators(const RunSettings& settings, std::string_view font_resource,
                           Shift shift) {
    const bool boxed = settings.options.label_boxed && !labelTextExtent(settings).empty();
    return (boxed ? labelBox(settings, shift) : "") +
           inLabelColour(settings.options.label_colour,
                         textLine(font_resource, settings.font_size1, settings.x1, settings.y1,
                                  japaneseString(settings.insert_text), shift));
}

StampExtent labelExtent(const RunSettings& settings) {
    const StampExtent text = labelTextExtent(settings);
    if (!settings.options.label_boxed || text.empty()) return text;
    return grown(boxRectangle(settings), kFrameWidth / 2);
}

StampExtent pageNumberExtent(std::string_view footer_text, int font_size2) {
    double advance = 0;
    for (char c : footer_text) advance += timesWidth(c);
    return lineExtent(advance, kNumberAscent, kNumberDescent, font_size2);
}

}  // namespace morvane
