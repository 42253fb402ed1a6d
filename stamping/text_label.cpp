#include "stamping/text_label.h"

#include <unicode/utf8.h>

#include <set>

#include "stamping/pdf/embedded_font.h"
#include "stamping/pdf/japanese_font.h"
#include "stamping/pdf/pdf_number.h"

namespace morvane {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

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

// Malformed UTF-8 as the copy writes it, U+FFFD.
std::u32string decoded(std::string_view utf8) {
    std::u32string out;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
    }
    return out;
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
    for (char32_t c : decoded(text)) {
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
    return inLabelColour(settings.options.label_colour,
                         textLine(font_resource, settings.font_size1, settings.x1, settings.y1,
                                  label_string, shift));
}

}  // namespace morvane
