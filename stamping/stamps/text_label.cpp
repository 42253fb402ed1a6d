#include "stamping/stamps/text_label.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "stamping/pdf/decoded_text.h"
#include "stamping/pdf/embedded_font.h"
#include "stamping/pdf/japanese_font.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/pdf_number.h"

namespace morvane {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// A4 in millimetres, whose thirds decide how a stamp keeps its place on a page of another size.
constexpr int kA4WidthMm = 210, kA4HeightMm = 297;

// The label font's em box, per 1000 of its size: what its font descriptor declares, and what
// IPAex Gothic's own metrics give when it is embedded.
constexpr double kLabelAscent = 880, kLabelDescent = 120;
// A boxed label's room between its characters and the frame, in ems, and the frame's width, in
// points: thin, yet drawn by every viewer at any zoom.
constexpr double kBoxPadding = 0.2, kFrameWidth = 0.6;

// Times-Roman's metrics (its AFM) for what a page number holds; Liberation Serif, embedded in
// its place, shares them.
constexpr double kNumberAscent = 688, kNumberDescent = 22;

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

// The label's advance, per 1000 of its size.
double labelAdvance(const RunSettings& settings) {
    double advance = 0;
    for (char32_t c : decodedText(settings.insert_text))
        advance += labelFontWidth(settings.fonts, c);
    return advance;
}

// Where the label's baseline starts, in points from the point its millimetres give: there, or,
// aligned on its right end, as far before it as the label is wide, so that it ends there.
double labelStart(const RunSettings& settings) {
    if (!settings.options.label_right_aligned) return 0;
    return -labelAdvance(settings) * settings.font_size1 / 1000.0;
}

// The label's characters' room, without a box.
StampExtent labelTextExtent(const RunSettings& settings) {
    StampExtent e =
        lineExtent(labelAdvance(settings), kLabelAscent, kLabelDescent, settings.font_size1);
    if (e.empty()) return e;
    const double start = labelStart(settings);
    e.left += start;
    e.right += start;
    return e;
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

StampFonts stampFonts(const RunSettings& settings, StampMode mode) {
    if (!settings.options.embed_fonts) return {};
    StampFonts fonts = settings.fonts;
    if (mode != StampMode::PageNumbers && !fonts.label)
        fonts.label = EmbeddedFont::load(kLabelFontFile, kLabelFontPackage);
    if (mode != StampMode::Text && !fonts.numbers)
        fonts.numbers = EmbeddedFont::load(kNumberFontFile, kNumberFontPackage);
    return fonts;
}

std::u32string charactersNotInLabelFont(std::string_view text, const EmbeddedFont* label_font) {
    std::u32string missing;
    std::set<char32_t> seen;
    for (char32_t c : decodedText(text)) {
        if (!seen.insert(c).second) continue;
        if (!(label_font ? label_font->hasGlyph(c) : japaneseFontHas(c))) missing.push_back(c);
    }
    return missing;
}

void readyStampFonts(RunSettings& settings, StampMode mode) {
    settings.fonts = stampFonts(settings, mode);
    if (mode == StampMode::PageNumbers) return;
    // Counting a label up from file to file only writes digits of the kinds it holds, and each
    // font has the ten digits of a kind or none of them.
    const EmbeddedFont* font = settings.fonts.label.get();
    const std::u32string missing = charactersNotInLabelFont(settings.insert_text, font);
    if (!missing.empty())
        throw ConversionError(labelNotInFontMessage(settings.insert_text, missing,
                                                    font ? font->name() : "HeiseiKakuGo-W5"));
}

LabelFont addLabelFont(QPDF& out, const std::string& insert_text, const StampFonts& fonts) {
    if (!fonts.label) return {addJapaneseFont(out), japaneseString(insert_text)};
    CidFont font = addCidFont(out, *fonts.label, insert_text);
    return {font.font, std::move(font.pdf_string)};
}

QPDFObjectHandle addNumberFont(QPDF& out, const std::string& characters, const StampFonts& fonts) {
    if (fonts.numbers) return addTrueTypeFont(out, *fonts.numbers, characters);
    return out.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
}

int labelFontWidth(const StampFonts& fonts, char32_t c) {
    return fonts.label ? fonts.label->width(c) : japaneseFontWidth(c);
}

int numberFontWidth(const StampFonts& fonts, char32_t c) {
    if (fonts.numbers) return fonts.numbers->width(c);
    // Times-Roman's widths of the hyphen, the slash and the digits.
    if (c == '-') return 333;
    if (c == '/') return 278;
    return 500;
}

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
                           std::string_view label_string, Shift shift) {
    const bool boxed = settings.options.label_boxed && !labelTextExtent(settings).empty();
    // The box is drawn to the label's room, which already starts where the label does.
    Shift text_shift = shift;
    text_shift.dx += labelStart(settings);
    return (boxed ? labelBox(settings, shift) : "") +
           inLabelColour(settings.options.label_colour,
                         textLine(font_resource, settings.font_size1, settings.x1, settings.y1,
                                  label_string, text_shift));
}

StampExtent labelExtent(const RunSettings& settings) {
    const StampExtent text = labelTextExtent(settings);
    if (!settings.options.label_boxed || text.empty()) return text;
    return grown(boxRectangle(settings), kFrameWidth / 2);
}

StampExtent pageNumberExtent(std::string_view footer_text, int font_size2,
                             const StampFonts& fonts) {
    double advance = 0;
    for (char c : footer_text) advance += numberFontWidth(fonts, static_cast<unsigned char>(c));
    return lineExtent(advance, kNumberAscent, kNumberDescent, font_size2);
}

}  // namespace morvane
