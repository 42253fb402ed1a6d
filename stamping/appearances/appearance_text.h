// Text in a drawn appearance: the font a /DA string names, how a value is encoded in it and how
// wide it sets, and a Japanese fallback for values that font cannot show.
#pragma once

#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

namespace morvane {

// What a /DA string says about text: "/Helv 12 Tf 0 0 1 rg".
struct DefaultAppearance {
    std::string font;              // resource name with its slash; empty when there is no Tf
    double size = 0;               // 0: fit to the box
    std::vector<double> color{0};  // gray, RGB or CMYK components; black when none is given
};
DefaultAppearance parseDefaultAppearance(const std::string& da);

// A font put into an appearance's resources, with what it takes to encode and measure text.
struct TextFont {
    enum class Codes { Ascii, WinAnsi, MacRoman, Builtin, Ucs2, Utf16 };
    std::string resource;  // its name in the appearance's /Font, with the slash
    Codes codes = Codes::WinAnsi;
    std::vector<double> widths;  // one-byte fonts: advance per code, thousandths of an em
    bool label_font = false;     // the label's Japanese font, whose advances are known
};

// The standard fonts that appearances name without the form holding them, made once per document
// by their base font's name, so that a hundred fields in Helvetica share one font.
using StandardFonts = std::map<std::string, QPDFObjectHandle>;

// The font to set utf8 in: the font named `name` in the form's resources dr, when it can encode
// every character (a simple font through its encoding, a Type0 font through a Unicode CMap);
// a standard font when dr lacks the name, as viewers substitute; otherwise the Japanese label
// font. The font is added to font_resources; a standard font made for it is kept in standard.
TextFont textFont(QPDF& pdf, QPDFObjectHandle dr, const std::string& name, const std::string& utf8,
                  QPDFObjectHandle font_resources, StandardFonts& standard);

// The character codes of utf8 in font (characters it cannot encode become '?').
std::string encodeText(const TextFont& font, const std::string& utf8);

// The advance of codes set at size 1.
double textWidth(const TextFont& font, const std::string& codes);

// codes broken into lines no wider than max_width (at size 1), at spaces where there are any.
std::vector<std::string> wrapText(const TextFont& font, const std::string& codes, double max_width);

// utf8 as lines of codes: its paragraphs (ended by CR, LF or CR LF) each encoded in font and
// broken by wrapText.
std::vector<std::string> wrapLines(const TextFont& font, const std::string& utf8, double max_width);

// codes split into single characters.
std::vector<std::string> characters(const TextFont& font, const std::string& codes);

// codes as a PDF string token.
std::string pdfString(const std::string& codes);

}  // namespace morvane
