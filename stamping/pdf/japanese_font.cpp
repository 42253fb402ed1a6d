#include "stamping/pdf/japanese_font.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

namespace morvane {

namespace {

// Text as UTF-16 code units, the character codes of UniJIS-UTF16-H. Characters beyond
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

// Advance widths, in thousandths of an em, of Adobe-Japan1 CIDs 1-230: the proportional Latin,
// punctuation and Latin-1 letters. Viewers draw this font with a Japanese Gothic of their own
// whose Latin glyphs are proportional, so a uniform half em crowded "Dr" and left a full-width
// gap after "é" or a quotation mark. The widths are those of Noto Sans CJK JP (Source Han Sans
// JP), an Adobe-Japan1 Gothic, read from its glyphs for each CID's Unicode value; where it has
// no glyph (Ł, Š, Ž, some spacing accents) a CID takes the width of its base letter or accent,
// and where its Japanese design is full-width (§, ±, ×, …) it keeps 1000.
constexpr std::array<int, 230> kProportionalWidths = {
    224, 323, 474, 555,  555,  921,  680, 278,  338, 338,  // 1-10
    467, 555, 278, 347,  278,  392,  555, 555,  555, 555,  // 11-20
    555, 555, 555, 555,  555,  555,  278, 278,  555, 555,  // 21-30
    555, 474, 946, 608,  657,  638,  688, 589,  552, 689,  // 31-40
    728, 293, 535, 646,  543,  812,  723, 742,  633, 742,  // 41-50
    635, 596, 599, 721,  575,  878,  573, 531,  603, 338,  // 51-60
    555, 338, 555, 559,  606,  563,  618, 510,  620, 554,  // 61-70
    325, 564, 607, 275,  275,  552,  284, 926,  610, 606,  // 71-80
    620, 620, 388, 468,  377,  607,  521, 802,  498, 521,  // 81-90
    475, 338, 270, 338,  555,  278,  392, 278,  270, 555,  // 91-100
    323, 555, 555, 392,  555,  1000, 555, 474,  479, 302,  // 101-110
    302, 600, 610, 536,  1000, 1000, 561, 1000, 340, 278,  // 111-120
    474, 474, 479, 1000, 1000, 474,  606, 555,  606, 606,  // 121-130
    500, 606, 606, 606,  606,  606,  600, 894,  918, 386,  // 131-140
    543, 742, 947, 407,  877,  275,  284, 606,  937, 643,  // 141-150
    555, 832, 555, 473,  370,  1000, 411, 411,  628, 411,  // 151-160
    873, 903, 889, 608,  608,  608,  608, 608,  608, 638,  // 161-170
    589, 589, 589, 589,  293,  293,  293, 293,  712, 723,  // 171-180
    742, 742, 742, 742,  742,  1000, 721, 721,  721, 721,  // 181-190
    531, 652, 563, 563,  563,  563,  563, 563,  510, 554,  // 191-200
    554, 554, 554, 275,  275,  275,  275, 608,  610, 606,  // 201-210
    606, 606, 606, 606,  1000, 607,  607, 607,  607, 521,  // 211-220
    620, 521, 596, 531,  603,  606,  468, 711,  475, 555,  // 221-230
};

// The CIDFont's /W: the proportional widths from CID 1, and the half-width forms 231-632 at
// half an em. Everything else, the Japanese full-width characters, takes /DW, a full em.
std::string labelWidths() {
    std::string w = "[1 [";
    for (int width : kProportionalWidths) w += std::to_string(width) + " ";
    w.back() = ']';
    return w + " 231 632 500]";
}

}  // namespace

QPDFObjectHandle addJapaneseFont(QPDF& out, const std::string& text) {
    auto descriptor = out.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /HeiseiKakuGo-W5 /Flags 4"
        " /FontBBox [-92 -250 1010 922] /ItalicAngle 0 /Ascent 880 /Descent -120"
        " /CapHeight 737 /XHeight 553 /StemV 114 >>"));
    auto cid_font = out.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiKakuGo-W5"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 5 >> /DW 1000 >>"));
    cid_font.replaceKey("/W", QPDFObjectHandle::parse(labelWidths()));
    cid_font.replaceKey("/FontDescriptor", descriptor);
    auto font = out.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiKakuGo-W5 /Encoding /UniJIS-UTF16-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid_font}));
    // Readers also find the text through the Adobe-Japan1 collection's own Unicode mapping. Some
    // (poppler) take only two-byte codes in a /ToUnicode map and then ignore that mapping for
    // every code, so text with a surrogate pair is left to the collection's mapping alone.
    const auto codes = characterCodes(utf16(text));
    const bool all_two_byte =
        std::all_of(codes.begin(), codes.end(), [](const auto& c) { return c.size() == 1; });
    if (all_two_byte) font.replaceKey("/ToUnicode", out.newStream(toUnicodeCMap(codes)));
    return font;
}

std::string japaneseString(const std::string& utf8) {
    std::string hex = "<";
    for (char16_t unit : utf16(utf8)) hex += hex4(unit);
    return hex + ">";
}

}  // namespace morvane
