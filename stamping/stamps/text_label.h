// The text label: the content operators that draw a line of text at a point given in
// millimetres (shared with the page-number stamp), where a stamp lands on a page of its own size,
// the room each stamp's glyphs take, and the fonts the stamps are drawn with: the named
// Japanese one of japanese_font.h and Times-Roman, or fonts of the system embedded
// (embedded_font.h).
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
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

// The fonts embedded on request, data of the system, and the Debian packages that install them.
// Liberation Serif has the metrics of Times-Roman, so an embedded page number takes the place
// and width a named one takes.
inline constexpr const char* kLabelFontFile =
    "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf";
inline constexpr const char* kLabelFontPackage = "fonts-ipaexfont-gothic";
inline constexpr const char* kNumberFontFile =
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
inline constexpr const char* kNumberFontPackage = "fonts-liberation2";

// The fonts mode's stamps are drawn with under settings' options: those the run has read
// (settings.fonts), else read now. Throws CopyError naming a font file that cannot be read.
StampFonts stampFonts(const RunSettings& settings, StampMode mode);

// The characters of text that the label's font cannot draw, each once, in the order they first
// appear. Named "HeiseiKakuGo-W5" (label_font null): those that UniJIS-UTF16-H does not map into
// Adobe-Japan1, which readers leave blank; embedded: those label_font has no glyph for.
std::u32string charactersNotInLabelFont(std::string_view text, const EmbeddedFont* label_font);

// Readies settings for a run in mode, before any file is read: the fonts the options embed are
// read into settings.fonts, once for the whole run (CopyError naming a file that cannot be read),
// and a label that its font cannot draw is refused (ConversionError naming the characters).
void readyStampFonts(RunSettings& settings, StampMode mode);

// The label's font as a copy holds it, and the label written in its codes.
struct LabelFont {
    QPDFObjectHandle font;
    std::string label_string;  // a complete PDF string token
};
// Adds the label's font for insert_text to out: the named Japanese font, or the subset of the
// embedded one that draws insert_text.
LabelFont addLabelFont(QPDF& out, const std::string& insert_text, const StampFonts& fonts);
// Adds the page numbers' font to out: Times-Roman named, or the subset of the embedded one that
// draws characters, every character the copy's page numbers hold.
QPDFObjectHandle addNumberFont(QPDF& out, const std::string& characters, const StampFonts& fonts);

// The advance of c in the font the label is drawn with, and in the page numbers' font (of the
// characters a page number holds), in thousandths of an em.
int labelFontWidth(const StampFonts& fonts, char32_t c);
int numberFontWidth(const StampFonts& fonts, char32_t c);

// The label stamp: the label, label_string in its font (resource font_resource), at
// font_size1, baseline starting at (x1, y1), or ending there when right-aligned, moved by shift,
// filled in the label's colour; when boxed, on a white box framed in that colour. An empty label
// draws no box.
std::string labelOperators(const RunSettings& settings, std::string_view font_resource,
                           std::string_view label_string, Shift shift = {});

// The room a stamp takes around the start of its baseline, in points: x from left to right,
// y from bottom to top. Empty (all 0) for a stamp that draws nothing.
struct StampExtent {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool empty() const { return right <= left || top <= bottom; }
};

// The label's room, around the point (x1, y1) gives, which is where it starts or, right-aligned,
// ends: its characters' advances in the label font (settings.fonts) at font_size1, from
// the font's descent to its ascent (its em box, 120 below the baseline and 880 above, per 1000),
// and the box with its frame around them when the label is boxed. The label's one measure: its box
// is drawn to it, and the run keeps it on the page by it.
StampExtent labelExtent(const RunSettings& settings);

// A page number's room in its font at font_size2: its advances (in Times-Roman digits 500, "/" 278,
// "-" 333 per 1000), from the lowest to the highest ink of those glyphs (22 below the baseline,
// 688 above): a page number has no letter that descends.
StampExtent pageNumberExtent(std::string_view footer_text, int font_size2,
                             const StampFonts& fonts = {});

}  // namespace morvane
