#include "stamping/pdf/japanese_font.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "stamping/pdf/decoded_text.h"

namespace morvane {

namespace {

// Text as UTF-16 code units, the character codes of UniJIS-UTF16-H. Characters beyond
// U+FFFF become surrogate pairs; malformed UTF-8 becomes U+FFFD rather than failing the copy.
std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (char32_t c : decodedText(utf8)) {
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

// The characters that UniJIS-UTF16-H maps onto CIDs 1-230, by code point: the Latin and
// punctuation that the font sets at the widths above.
struct ProportionalCharacter {
    char16_t unicode;
    short cid;
};
constexpr ProportionalCharacter kProportionalCharacters[] = {
    {0x0020, 1},   {0x0021, 2},   {0x0022, 3},   {0x0023, 4},   {0x0024, 5},   {0x0025, 6},
    {0x0026, 7},   {0x0027, 8},   {0x0028, 9},   {0x0029, 10},  {0x002A, 11},  {0x002B, 12},
    {0x002C, 13},  {0x002D, 14},  {0x002E, 15},  {0x002F, 16},  {0x0030, 17},  {0x0031, 18},
    {0x0032, 19},  {0x0033, 20},  {0x0034, 21},  {0x0035, 22},  {0x0036, 23},  {0x0037, 24},
    {0x0038, 25},  {0x0039, 26},  {0x003A, 27},  {0x003B, 28},  {0x003C, 29},  {0x003D, 30},
    {0x003E, 31},  {0x003F, 32},  {0x0040, 33},  {0x0041, 34},  {0x0042, 35},  {0x0043, 36},
    {0x0044, 37},  {0x0045, 38},  {0x0046, 39},  {0x0047, 40},  {0x0048, 41},  {0x0049, 42},
    {0x004A, 43},  {0x004B, 44},  {0x004C, 45},  {0x004D, 46},  {0x004E, 47},  {0x004F, 48},
    {0x0050, 49},  {0x0051, 50},  {0x0052, 51},  {0x0053, 52},  {0x0054, 53},  {0x0055, 54},
    {0x0056, 55},  {0x0057, 56},  {0x0058, 57},  {0x0059, 58},  {0x005A, 59},  {0x005B, 60},
    {0x005C, 97},  {0x005D, 62},  {0x005E, 63},  {0x005F, 64},  {0x0060, 65},  {0x0061, 66},
    {0x0062, 67},  {0x0063, 68},  {0x0064, 69},  {0x0065, 70},  {0x0066, 71},  {0x0067, 72},
    {0x0068, 73},  {0x0069, 74},  {0x006A, 75},  {0x006B, 76},  {0x006C, 77},  {0x006D, 78},
    {0x006E, 79},  {0x006F, 80},  {0x0070, 81},  {0x0071, 82},  {0x0072, 83},  {0x0073, 84},
    {0x0074, 85},  {0x0075, 86},  {0x0076, 87},  {0x0077, 88},  {0x0078, 89},  {0x0079, 90},
    {0x007A, 91},  {0x007B, 92},  {0x007C, 99},  {0x007D, 94},  {0x007E, 100}, {0x00A0, 1},
    {0x00A1, 101}, {0x00A2, 102}, {0x00A3, 103}, {0x00A4, 107}, {0x00A5, 61},  {0x00A6, 93},
    {0x00A9, 152}, {0x00AA, 140}, {0x00AB, 109}, {0x00AC, 153}, {0x00AD, 151}, {0x00AE, 154},
    {0x00AF, 129}, {0x00B2, 157}, {0x00B3, 158}, {0x00B5, 159}, {0x00B7, 117}, {0x00B8, 134},
    {0x00B9, 160}, {0x00BA, 144}, {0x00BB, 123}, {0x00BC, 161}, {0x00BD, 162}, {0x00BE, 163},
    {0x00BF, 126}, {0x00C0, 164}, {0x00C1, 165}, {0x00C2, 166}, {0x00C3, 167}, {0x00C4, 168},
    {0x00C5, 169}, {0x00C6, 139}, {0x00C7, 170}, {0x00C8, 171}, {0x00C9, 172}, {0x00CA, 173},
    {0x00CB, 174}, {0x00CC, 175}, {0x00CD, 176}, {0x00CE, 177}, {0x00CF, 178}, {0x00D0, 179},
    {0x00D1, 180}, {0x00D2, 181}, {0x00D3, 182}, {0x00D4, 183}, {0x00D5, 184}, {0x00D6, 185},
    {0x00D8, 142}, {0x00D9, 187}, {0x00DA, 188}, {0x00DB, 189}, {0x00DC, 190}, {0x00DD, 191},
    {0x00DE, 192}, {0x00DF, 150}, {0x00E0, 193}, {0x00E1, 194}, {0x00E2, 195}, {0x00E3, 196},
    {0x00E4, 197}, {0x00E5, 198}, {0x00E6, 145}, {0x00E7, 199}, {0x00E8, 200}, {0x00E9, 201},
    {0x00EA, 202}, {0x00EB, 203}, {0x00EC, 204}, {0x00ED, 205}, {0x00EE, 206}, {0x00EF, 207},
    {0x00F0, 208}, {0x00F1, 209}, {0x00F2, 210}, {0x00F3, 211}, {0x00F4, 212}, {0x00F5, 213},
    {0x00F6, 214}, {0x00F8, 148}, {0x00F9, 216}, {0x00FA, 217}, {0x00FB, 218}, {0x00FC, 219},
    {0x00FD, 220}, {0x00FE, 221}, {0x00FF, 222}, {0x0131, 146}, {0x0141, 141}, {0x0142, 147},
    {0x0152, 143}, {0x0153, 149}, {0x0160, 223}, {0x0161, 227}, {0x0178, 224}, {0x017D, 225},
    {0x017E, 229}, {0x0192, 105}, {0x02BB, 98},  {0x02BC, 96},  {0x02C6, 128}, {0x02C9, 129},
    {0x02CA, 127}, {0x02CB, 65},  {0x02DA, 133}, {0x02DC, 95},  {0x0300, 65},  {0x0301, 127},
    {0x0302, 128}, {0x0303, 95},  {0x0304, 129}, {0x0305, 226}, {0x0306, 130}, {0x0307, 131},
    {0x0308, 132}, {0x030A, 133}, {0x030B, 135}, {0x030C, 137}, {0x0327, 134}, {0x0328, 136},
    {0x0332, 64},  {0x0336, 138}, {0x2011, 14},  {0x2012, 114}, {0x2013, 114}, {0x2014, 138},
    {0x2018, 98},  {0x2019, 96},  {0x201A, 120}, {0x201C, 108}, {0x201D, 122}, {0x201E, 121},
    {0x2022, 119}, {0x2039, 110}, {0x203A, 111}, {0x203E, 226}, {0x2044, 104}, {0x2122, 228},
    {0x2219, 117}, {0x223C, 100}, {0xFB01, 112}, {0xFB02, 113}};

// The CIDFont's /W: the proportional widths from CID 1, and the half-width forms 231-632 at
// half an em. Everything else, the Japanese full-width characters, takes /DW, a full em.
std::string labelWidths() {
    std::string w = "[1 [";
    for (int width : kProportionalWidths) w += std::to_string(width) + " ";
    w.back() = ']';
    return w + " 231 632 500]";
}

}  // namespace

QPDFObjectHandle addJapaneseFont(QPDF& out) {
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
    // No /ToUnicode: readers find the text through the Adobe-Japan1 collection's own Unicode
    // mapping, which every reader that knows UniJIS-UTF16-H has. A map of our own added nothing
    // but a warning: MuPDF turns it into one keyed by CID through its built-in UniJIS-UTF16-H,
    // whose parent CMap has no codespace, and says "CMap is missing codespace range" for each
    // copy; poppler ignored it for every code once one was a surrogate pair.
    return font;
}

bool japaneseFontHas(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kMapped[] = {
#include "stamping/pdf/japan1_coverage.inc"
    };
    const auto* end = std::end(kMapped);
    const auto* at = std::upper_bound(std::begin(kMapped), end, c,
                                      [](char32_t u, const Range& r) { return u < r.first; });
    return at != std::begin(kMapped) && c <= (at - 1)->last;
}

int japaneseFontWidth(char32_t c) {
    const auto* end = std::end(kProportionalCharacters);
    const auto* found =
        std::lower_bound(std::begin(kProportionalCharacters), end, c,
                         [](const ProportionalCharacter& p, char32_t u) { return p.unicode < u; });
    if (found != end && found->unicode == c) return kProportionalWidths[found->cid - 1];
    // The half-width forms, CIDs 231-632.
    if ((c >= 0xFF61 && c <= 0xFF9F) || c == 0x2002 || c == 0xFFE8) return 500;
    return 1000;
}

std::string japaneseString(const std::string& utf8) {
    std::string hex = "<";
    for (char16_t unit : utf16(utf8)) hex += hex4(unit);
    return hex + ">";
}

}  // namespace morvane
