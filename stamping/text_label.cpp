#include "stamping/text_label.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace morvane {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// insert_text as UTF-16 code units, the character codes of UniJIS-UTF16-H. Characters beyond
// U+FFFF become surrogate pairs; malformed UTF-8 becomes U+FFFD rather than failing the copy.
std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (U_IS_BMP(c)) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

std::string hex4(char16_t unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(unit));
    return buf;
}

// One code per character: a BMP unit, or a surrogate pair written as one 4-byte code.
std::set<std::u16string> characterCodes(const std::u16string& text) {
    std::set<std::u16string> codes;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool pair = U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1]);
        codes.insert(text.substr(i, pair ? 2 : 1));
        if (pair) ++i;
    }
    return codes;
}

// Maps the label's codes back to Unicode, so viewers can copy and search the label.
std::string toUnicodeCMap(const std::set<std::u16string>& codes) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::string entries;
    size_t in_block = 0;
    auto flush = [&] {
        if (in_block == 0) return;
        cmap += std::to_string(in_block) + " beginbfchar\n" + entries + "endbfchar\n";
        entries.clear();
        in_block = 0;
    };
    for (const auto& code : codes) {
        std::string hex;
        for (char16_t unit : code) hex += hex4(unit);
        entries += "<" + hex + "> <" + hex + ">\n";
        if (++in_block == 100) flush();  // at most 100 entries per block
    }
    flush();
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

}  // namespace

std::string pointsFromMm(long long mm) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(mm) * kPointsPerMm);
    std::string s = buf;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string textLine(std::string_view font_resource, int font_size, int x_mm, int y_mm,
                     std::string_view pdf_string) {
    std::string ops = "BT /";
    ops.append(font_resource);
    ops += " " + std::to_string(font_size) + " Tf " + pointsFromMm(x_mm) + " " +
           pointsFromMm(y_mm) + " Td ";
    ops.append(pdf_string);
    ops += " Tj ET\n";
    return ops;
}

QPDFObjectHandle addLabelFont(QPDF& out, const std::string& insert_text) {
    auto descriptor = out.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /HeiseiKakuGo-W5 /Flags 4"
        " /FontBBox [-92 -250 1010 922] /ItalicAngle 0 /Ascent 880 /Descent -120"
        " /CapHeight 737 /XHeight 553 /StemV 114 >>"));
    // Adobe-Japan1 CIDs 1-100 (ASCII and its neighbours) and 231-632 (half-width forms) advance
    // half an em; everything else, the Japanese full-width characters, a full em.
    auto cid_font = out.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiKakuGo-W5"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 5 >>"
        " /DW 1000 /W [1 100 500 231 632 500] >>"));
    cid_font.replaceKey("/FontDescriptor", descriptor);
    auto font = out.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiKakuGo-W5 /Encoding /UniJIS-UTF16-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid_font}));
    // Readers also find the text through the Adobe-Japan1 collection's own Unicode mapping. Some
    // (poppler) take only two-byte codes in a /ToUnicode map and then ignore that mapping for
    // every code, so a label with a surrogate pair is left to the collection's mapping alone.
    const auto codes = characterCodes(utf16(insert_text));
    const bool all_two_byte =
        std::all_of(codes.begin(), codes.end(), [](const auto& c) { return c.size() == 1; });
    if (all_two_byte) font.replaceKey("/ToUnicode", out.newStream(toUnicodeCMap(codes)));
    return font;
}

std::string labelOperators(const RunSettings& settings, std::string_view font_resource) {
    std::string hex = "<";
    for (char16_t unit : utf16(settings.insert_text)) hex += hex4(unit);
    hex += ">";
    return textLine(font_resource, settings.font_size1, settings.x1, settings.y1, hex);
}

}  // namespace morvane
