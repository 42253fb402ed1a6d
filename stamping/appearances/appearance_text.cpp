/*
 * Chooses the font a value is set in, turns the value into that font's codes, then measures those
 * codes, breaks them into lines and writes them as string tokens. The name and size come out of
 * the appearance string first; textFont tries that font, or a standard one when the resources lack
 * it, and goes to the Japanese font when the text cannot be encoded. Codes must be used with the
 * same TextFont that encoded them, because its code kind decides how they are cut into characters
 * and its widths or label flag how each is measured.
 */
#include "stamping/appearances/appearance_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <qpdf/QUtil.hh>
#include <sstream>

#include "stamping/pdf/japanese_font.h"

namespace morvane {

namespace {

// Advances of the standard fonts for WinAnsi codes 32 to 255, in thousandths of an em (their
// published metrics; 0 where WinAnsi leaves a code unused). Courier sets every character at 600.
constexpr std::array<short, 224> kHelvetica = {
    278,  278, 355, 556, 556,  889, 667, 191, 333, 333, 389, 584,  278, 333,  278,  278,  556, 556,
    556,  556, 556, 556, 556,  556, 556, 556, 278, 278, 584, 584,  584, 556,  1015, 667,  667, 722,
    722,  667, 611, 778, 722,  278, 500, 667, 556, 833, 722, 778,  667, 778,  722,  667,  611, 722,
    667,  944, 667, 667, 611,  278, 278, 278, 469, 556, 333, 556,  556, 500,  556,  556,  278, 556,
    556,  222, 222, 500, 222,  833, 556, 556, 556, 556, 333, 500,  278, 556,  500,  722,  500, 500,
    500,  334, 260, 334, 584,  0,   556, 0,   222, 556, 333, 1000, 556, 556,  333,  1000, 667, 333,
    1000, 0,   611, 0,   0,    222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500,  333,  944, 0,
    500,  667, 278, 333, 556,  556, 556, 556, 260, 556, 333, 737,  370, 556,  584,  333,  737, 333,
    400,  584, 333, 333, 333,  556, 537, 278, 333, 333, 365, 556,  834, 834,  834,  611,  667, 667,
    667,  667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278,  278, 278,  722,  722,  778, 778,
    778,  778, 778, 584, 778,  722, 722, 722, 722, 667, 667, 611,  556, 556,  556,  556,  556, 556,
    889,  500, 556, 556, 556,  556, 278, 278, 278, 278, 556, 556,  556, 556,  556,  556,  556, 584,
    611,  556, 556, 556, 556,  500, 556, 500};
// Same layout as the table above: the index is the code less 32, so "A" (65) is entry 33, which is
// 722 here and 667 in the regular weight.
constexpr std::array<short, 224> kHelveticaBold = {
    278,  333, 474, 556, 556,  889, 722, 238, 333, 333, 389, 584,  278, 333,  278, 278,  556, 556,
    556,  556, 556, 556, 556,  556, 556, 556, 333, 333, 584, 584,  584, 611,  975, 722,  722, 722,
    722,  667, 611, 778, 722,  278, 556, 722, 611, 833, 722, 778,  667, 778,  722, 667,  611, 722,
    667,  944, 667, 667, 611,  333, 278, 333, 584, 556, 333, 556,  611, 556,  611, 556,  333, 611,
    611,  278, 278, 556, 278,  889, 611, 611, 611, 611, 389, 556,  333, 611,  556, 778,  556, 556,
    500,  389, 280, 389, 584,  0,   556, 0,   278, 556, 500, 1000, 556, 556,  333, 1000, 667, 333,
    1000, 0,   611, 0,   0,    278, 278, 500, 500, 350, 556, 1000, 333, 1000, 556, 333,  944, 0,
    500,  667, 278, 333, 556,  556, 556, 556, 280, 556, 333, 737,  370, 556,  584, 333,  737, 333,
    400,  584, 333, 333, 333,  611, 556, 278, 333, 333, 365, 556,  834, 834,  834, 611,  722, 722,
    722,  722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278,  278, 278,  722, 722,  778, 778,
    778,  778, 778, 584, 778,  722, 722, 722, 722, 667, 667, 611,  556, 556,  556, 556,  556, 556,
    889,  556, 556, 556, 556,  556, 278, 278, 278, 278, 611, 611,  611, 611,  611, 611,  611, 584,
    611,  611, 611, 611, 611,  556, 611, 556};
constexpr std::array<short, 224> kTimesRoman = {
    250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564,  250, 333, 250, 278,  500, 500,
    500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564,  564, 444, 921, 722,  667, 667,
    722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722,  556, 722, 667, 556,  611, 722,
    722, 944, 722, 722, 611, 333, 278, 333, 469, 500, 333, 444,  500, 444, 500, 444,  333, 500,
    500, 278, 278, 500, 278, 778, 500, 500, 500, 500, 333, 389,  278, 500, 500, 722,  500, 500,
    444, 480, 200, 480, 541, 0,   500, 0,   333, 500, 444, 1000, 500, 500, 333, 1000, 556, 333,
    889, 0,   611, 0,   0,   333, 333, 444, 444, 350, 500, 1000, 333, 980, 389, 333,  722, 0,
    444, 722, 250, 333, 500, 500, 500, 500, 200, 500, 333, 760,  276, 500, 564, 333,  760, 333,
    400, 564, 300, 300, 333, 500, 453, 250, 333, 300, 310, 500,  750, 750, 750, 444,  722, 722,
    722, 722, 722, 722, 889, 667, 611, 611, 611, 611, 333, 333,  333, 333, 722, 722,  722, 722,
    722, 722, 722, 564, 722, 722, 722, 722, 722, 722, 556, 500,  444, 444, 444, 444,  444, 444,
    667, 444, 444, 444, 444, 444, 278, 278, 278, 278, 500, 500,  500, 500, 500, 500,  500, 564,
    500, 500, 500, 500, 500, 500, 500, 500};
constexpr std::array<short, 224> kTimesBold = {
    250,  333,  555, 500, 500,  1000, 833, 278, 333, 333, 500, 570,  250, 333,  250, 278,  500, 500,
    500,  500,  500, 500, 500,  500,  500, 500, 333, 333, 570, 570,  570, 500,  930, 722,  667, 722,
    722,  667,  611, 778, 778,  389,  500, 778, 667, 944, 722, 778,  611, 778,  722, 556,  667, 722,
    722,  1000, 722, 722, 667,  333,  278, 333, 581, 500, 333, 500,  556, 444,  556, 444,  333, 500,
    556,  278,  333, 556, 278,  833,  556, 500, 556, 556, 444, 389,  333, 556,  500, 722,  500, 500,
    444,  394,  220, 394, 520,  0,    500, 0,   333, 500, 500, 1000, 500, 500,  333, 1000, 556, 333,
    1000, 0,    667, 0,   0,    333,  333, 500, 500, 350, 500, 1000, 333, 1000, 389, 333,  722, 0,
    444,  722,  250, 333, 500,  500,  500, 500, 220, 500, 333, 747,  300, 500,  570, 333,  747, 333,
    400,  570,  300, 300, 333,  556,  540, 250, 333, 300, 330, 500,  750, 750,  750, 500,  722, 722,
    722,  722,  722, 722, 1000, 722,  667, 667, 667, 667, 389, 389,  389, 389,  722, 722,  778, 778,
    778,  778,  778, 570, 778,  722,  722, 722, 722, 722, 611, 556,  500, 500,  500, 500,  500, 500,
    722,  444,  444, 444, 444,  444,  278, 278, 278, 278, 500, 556,  500, 500,  500, 500,  500, 570,
    500,  556,  556, 556, 556,  500,  556, 500};
// ZapfDingbats by its own codes 32 to 126 (check marks, crosses, dots of buttons).
constexpr std::array<short, 95> kZapfDingbats = {
    278, 974, 961, 974, 980, 719, 789, 790, 791, 690, 960, 939, 549, 855, 911, 933, 911, 945, 974,
    755, 846, 762, 761, 571, 677, 763, 760, 759, 754, 494, 552, 537, 577, 692, 786, 788, 788, 790,
    793, 794, 816, 823, 789, 841, 823, 833, 816, 831, 923, 744, 723, 749, 790, 792, 695, 776, 768,
    792, 759, 707, 708, 682, 701, 826, 815, 789, 789, 707, 687, 696, 689, 786, 787, 713, 791, 785,
    791, 873, 761, 762, 762, 759, 759, 892, 892, 788, 784, 438, 138, 277, 415, 392, 392, 668, 668};

// Spreads a table that starts at first_code over all 256 codes, so that a byte can index the
// result directly. Codes outside the table get width 0. first_code + count must not pass 256; the
// four text tables reach it exactly (32 + 224).
std::vector<double> table(const short* first, size_t count, size_t first_code) {
    std::vector<double> w(256, 0);
    for (size_t i = 0; i < count; ++i) w[first_code + i] = first[i];
    return w;
}

// The widths of a standard font, by its name (a subset prefix and style suffixes allowed).
std::vector<double> standardWidths(const std::string& base_font) {
    // A case-sensitive search anywhere in the name, which is why a subset prefix does no harm:
    // "ABCDEF+Times-Bold" is found to be both Times and bold.
    auto has = [&](const char* part) { return base_font.find(part) != std::string::npos; };
    const bool bold = has("Bold") || has("Black") || has("Heavy");
    if (has("Dingbats")) return table(kZapfDingbats.data(), kZapfDingbats.size(), 32);
    // Bold does not matter here, since all Courier weights share the one advance.
    if (has("Courier")) return std::vector<double>(256, 600);
    if (has("Times") || has("Roman") || has("Serif"))
        return bold ? table(kTimesBold.data(), 224, 32) : table(kTimesRoman.data(), 224, 32);
    // Any name not matched above is measured as Helvetica, and so is the empty name that
    // simpleWidths passes for a font without /BaseFont.
    return bold ? table(kHelveticaBold.data(), 224, 32) : table(kHelvetica.data(), 224, 32);
}

// The standard font a viewer takes for a /DA name missing from the form's resources.
std::string standardFontFor(const std::string& name) {
    // Names are compared whole, slash included, while the results have no slash: textFont adds it
    // for /BaseFont and uses the bare name as its key for shared fonts. "/Helv", an unknown name
    // and an empty one all end at Helvetica.
    if (name == "/ZaDb") return "ZapfDingbats";
    if (name == "/Cour") return "Courier";
    if (name == "/TiRo") return "Times-Roman";
    if (name == "/TiBo") return "Times-Bold";
    if (name == "/HeBo") return "Helvetica-Bold";
    return "Helvetica";
}

bool isTwoByte(TextFont::Codes codes) {
    return codes == TextFont::Codes::Ucs2 || codes == TextFont::Codes::Utf16;
}

// CMaps whose codes are Unicode itself, written horizontally.
std::optional<TextFont::Codes> unicodeCMap(QPDFObjectHandle encoding) {
    // An encoding given as a stream or dictionary is not read, so such a font counts as one whose
    // codes are unknown.
    if (!encoding.isName()) return std::nullopt;
    // /Uni<collection>-<UCS2|UTF16>[-HW]-H
    const std::string full = encoding.getName();
    // The view points into full, which has to stay alive as long as name is used.
    std::string_view name = full;
    // Removes part from the front of name only when it is there, so the calls below must run in
    // reading order. "/UniJIS-UCS2-HW-H" loses "/Uni", "JIS-", "UCS2" and "-HW" in turn, which
    // leaves "-H".
    auto take = [&name](std::string_view part) {
        if (!name.starts_with(part)) return false;
        name.remove_prefix(part.size());
        return true;
    };
    if (!take("/Uni") ||
        !(take("JIS2004-") || take("JIS-") || take("GB-") || take("CNS-") || take("KS-")))
        return std::nullopt;
    const auto codes = take("UCS2")    ? TextFont::Codes::Ucs2
                       : take("UTF16") ? TextFont::Codes::Utf16
                                       : std::optional<TextFont::Codes>();
    // The result is ignored because this piece is optional.
    take("-HW");
    // Whatever is left must be exactly "-H". A vertical CMap leaves "-V" and is refused, and a
    // UTF8 or UTF32 one has no code kind by now.
    if (!codes || name != "-H") return std::nullopt;
    return codes;
}

// A simple font's codes, from its /Encoding: a known base encoding, else ASCII only, which
// every text encoding shares (differences are not followed).
TextFont::Codes simpleCodes(QPDFObjectHandle font) {
    auto encoding = font.getKey("/Encoding");
    if (encoding.isName()) {
        // Only these two named encodings have a converter here; any other name is held to ASCII.
        if (encoding.getName() == "/WinAnsiEncoding") return TextFont::Codes::WinAnsi;
        if (encoding.getName() == "/MacRomanEncoding") return TextFont::Codes::MacRoman;
        return TextFont::Codes::Ascii;
    }
    auto base = font.getKey("/BaseFont");
    // Reached only when /Encoding is not a name. A symbol font without an encoding dictionary uses
    // its own code layout, so its codes are passed through as they are.
    if (!encoding.isDictionary() && base.isName() &&
        (base.getName().find("Dingbats") != std::string::npos ||
         base.getName().find("Symbol") != std::string::npos))
        return TextFont::Codes::Builtin;
    return TextFont::Codes::Ascii;
}

// A simple font's advances: its /Widths, else the standard font its name names.
std::vector<double> simpleWidths(QPDFObjectHandle font) {
    auto base = font.getKey("/BaseFont");
    auto widths = standardWidths(base.isName() ? base.getName() : "");
    auto list = font.getKey("/Widths");
    auto first = font.getKey("/FirstChar");
    // Without both the list and its first code the entries cannot be placed, so the standard
    // widths chosen by name stand.
    if (!list.isArray() || !first.isInteger()) return widths;
    double missing = 0;
    auto descriptor = font.getKey("/FontDescriptor");
    if (descriptor.isDictionary() && descriptor.getKey("/MissingWidth").isNumber())
        missing = descriptor.getKey("/MissingWidth").getNumericValue();
    // Once the font has its own list, no standard width may remain: codes the list does not cover
    // take /MissingWidth, or 0 without one.
    std::fill(widths.begin(), widths.end(), missing);
    const long long start = first.getIntValue();
    const int n = list.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        auto w = list.getArrayItem(i);
        // Entries that would land outside the 256 codes are skipped, which also keeps a negative
        // /FirstChar from writing out of bounds. With /FirstChar 32, item 33 sets code 65. An item
        // that is not a number leaves the missing width in place.
        if (start + i >= 0 && start + i < 256 && w.isNumber())
            widths[static_cast<size_t>(start + i)] = w.getNumericValue();
    }
    return widths;
}

// Tells whether every character of utf8 has a code of this kind. The converters used here return
// false when they had to substitute a character; the converted text in out is thrown away. Empty
// text passes for every kind.
bool canEncode(TextFont::Codes codes, const std::string& utf8) {
    std::string out;
    switch (codes) {
        case TextFont::Codes::Ascii:
            return QUtil::utf8_to_ascii(utf8, out);
        case TextFont::Codes::WinAnsi:
            return QUtil::utf8_to_win_ansi(utf8, out);
        case TextFont::Codes::MacRoman:
            return QUtil::utf8_to_mac_roman(utf8, out);
        case TextFont::Codes::Builtin:
            return QUtil::utf8_to_ascii(utf8, out);
        case TextFont::Codes::Ucs2: {
            // The converted text starts with a two-byte byte order mark, so the scan begins at 2.
            const auto utf16 = QUtil::utf8_to_utf16(utf8);
            // UCS-2 has no surrogate pairs, so a high surrogate (first byte D8 to DB) means a
            // character it cannot hold. U+20BB7 becomes D842 DFB7; D8 masked with FC is D8, and
            // the text is refused.
            for (size_t i = 2; i + 1 < utf16.size(); i += 2)
                if ((static_cast<unsigned char>(utf16[i]) & 0xFC) == 0xD8) return false;
            return true;
        }
        case TextFont::Codes::Utf16:
            return true;
    }
    return false;
}

// The next character's bytes in codes from at: one byte, a UTF-16 unit or a surrogate pair.
size_t characterSize(const TextFont& font, const std::string& codes, size_t at) {
    if (!isTwoByte(font.codes)) return 1;
    // A pair is taken only when all four bytes are there, so a high surrogate at the very end
    // counts as two bytes.
    if (at + 3 < codes.size() && (static_cast<unsigned char>(codes[at]) & 0xFC) == 0xD8) return 4;
    return 2;
}

// The label's font is measured by its own advances. A form's two-byte font is measured as such
// fonts commonly set: half an em for ASCII and half-width forms, a full em for everything else.
double characterWidth(const TextFont& font, const std::string& c) {
    // The cast matters where char is signed: a code such as 0xE9 would otherwise become a negative
    // index. c must hold at least one byte.
    if (!isTwoByte(font.codes)) return font.widths[static_cast<unsigned char>(c[0])];
    // Four bytes are a surrogate pair, and a cut-off last byte also comes here; both count as a
    // full em.
    if (c.size() != 2) return 1000;
    // The codes are big-endian, so the first byte is the high half: 30 42 gives 0x3042.
    const unsigned unit =
        (static_cast<unsigned char>(c[0]) << 8) | static_cast<unsigned char>(c[1]);
    if (font.label_font) return japaneseFontWidth(unit);
    return (unit >= 0x20 && unit <= 0x7E) || (unit >= 0xFF61 && unit <= 0xFF9F) ? 500 : 1000;
}

bool isSpace(const TextFont& font, const std::string& c) {
    // The length is given because the literal begins with a zero byte, at which a plain string
    // constructor would stop. In two-byte codes only U+0020 counts as a space, not the full-width
    // U+3000.
    return isTwoByte(font.codes) ? c == std::string("\0 ", 2) : c == " ";
}

}  // namespace

// Splits the string at white space and looks back from each operator to its operands. Later
// operators override earlier ones, as they would when executed, and an operator with too few
// tokens before it is passed over.
DefaultAppearance parseDefaultAppearance(const std::string& da) {
    DefaultAppearance result;
    std::istringstream in(da);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto& op = tokens[i];
        if (op == "Tf" && i >= 2 && tokens[i - 2].size() > 1 && tokens[i - 2][0] == '/') {
            result.font = tokens[i - 2];
            const double size = std::atof(tokens[i - 1].c_str());
            // A size that is negative, not finite, 1000 or more, or not a number at all becomes 0,
            // which callers take as "fit to the box".
            result.size = std::isfinite(size) && size > 0 && size < 1000 ? size : 0;
        }
        const size_t operands = op == "g" ? 1 : op == "rg" ? 3 : op == "k" ? 4 : 0;
        if (operands && i >= operands) {
            // The default black has to go first, or its component would stay in front of the new
            // ones. In "/Helv 12 Tf 0 0 1 rg" the operator is token 6, so tokens 3 to 5 give 0, 0,
            // 1.
            result.color.clear();
            for (size_t k = i - operands; k < i; ++k)
                result.color.push_back(std::atof(tokens[k].c_str()));
        }
    }
    return result;
}

TextFont textFont(QPDF& pdf, QPDFObjectHandle dr, const std::string& name, const std::string& utf8,
                  QPDFObjectHandle font_resources, StandardFonts& standard) {
    // Stays uninitialised when the name cannot be looked up; it then fails the dictionary test
    // below and a standard font is tried.
    QPDFObjectHandle own;
    if (dr.isDictionary() && dr.getKey("/Font").isDictionary() && !name.empty())
        own = dr.getKey("/Font").getKey(name);
    TextFont font;
    if (own.isDictionary() && own.getKey("/Subtype").isName()) {
        font.resource = name;
        if (own.getKey("/Subtype").getName() == "/Type0") {
            const auto codes = unicodeCMap(own.getKey("/Encoding"));
            // widths stays empty for a two-byte font, since characterWidth does not read it for
            // those. If this test fails, control drops to the Japanese font at the end.
            if (codes && canEncode(*codes, utf8)) {
                font.codes = *codes;
                font_resources.replaceKey(name, own);
                return font;
            }
        } else {
            font.codes = simpleCodes(own);
            // The text is tested before anything is added, so a font that cannot show it leaves no
            // entry in font_resources.
            if (canEncode(font.codes, utf8)) {
                font.widths = simpleWidths(own);
                font_resources.replaceKey(name, own);
                return font;
            }
        }
    } else {
        const auto base = standardFontFor(name);
        // The resource keeps the name that was asked for even when another font stands in for it,
        // so an unknown "/Foo" is listed as "/Foo" but is Helvetica.
        font.resource = name.empty() ? "/Helv" : name;
        font.codes = base == "ZapfDingbats" ? TextFont::Codes::Builtin : TextFont::Codes::WinAnsi;
        if (canEncode(font.codes, utf8)) {
            // Looking up by base font lets different names share one object. A first lookup
            // inserts an uninitialised handle, which is the sign that the font still has to be
            // made.
            auto& made = standard[base];
            if (!made.isInitialized()) {
                auto dict = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 >>");
                dict.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base));
                // ZapfDingbats gets no /Encoding, because its characters are reached through its
                // built-in codes.
                if (font.codes == TextFont::Codes::WinAnsi)
                    dict.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
                // Made indirect so that many appearances can refer to the same object.
                made = pdf.makeIndirectObject(dict);
            }
            font.widths = standardWidths(base);
            font_resources.replaceKey(font.resource, made);
            return font;
        }
    }
    // Text the field's font cannot show (Japanese in a Latin font) is set in the label's font,
    // which every viewer finds, rather than as question marks or empty boxes.
    font.resource = "/MvJp";
    // Replaces what a failed attempt above may have left in font. UTF-16 can encode any character,
    // so this last choice needs no test.
    font.codes = TextFont::Codes::Utf16;
    font.widths.clear();
    // Makes characterWidth ask for the font's real advances instead of assuming half and full ems.
    font.label_font = true;
    font_resources.replaceKey(font.resource, addJapaneseFont(pdf));
    return font;
}

// Takes the same code kinds as canEncode, so text that passed there for this font comes through
// without a "?".
std::string encodeText(const TextFont& font, const std::string& utf8) {
    switch (font.codes) {
        case TextFont::Codes::WinAnsi:
            return QUtil::utf8_to_win_ansi(utf8, '?');
        case TextFont::Codes::MacRoman:
            return QUtil::utf8_to_mac_roman(utf8, '?');
        case TextFont::Codes::Ascii:
        case TextFont::Codes::Builtin:
            return QUtil::utf8_to_ascii(utf8, '?');
        // Both kinds give the same bytes, since canEncode refuses UCS-2 for text with surrogate
        // pairs.
        case TextFont::Codes::Ucs2:
        case TextFont::Codes::Utf16:
            return QUtil::utf8_to_utf16(utf8).substr(2);  // no BOM
    }
    return {};
}

// Adds up thousandths and returns ems, so callers multiply by the font size. "Hi" in Helvetica is
// 722 + 222, or 0.944, which at 12 points is 11.328.
double textWidth(const TextFont& font, const std::string& codes) {
    double w = 0;
    for (const auto& c : characters(font, codes)) w += characterWidth(font, c);
    return w / 1000;
}

std::vector<std::string> characters(const TextFont& font, const std::string& codes) {
    std::vector<std::string> out;
    for (size_t at = 0; at < codes.size();) {
        // Limits the last piece to the bytes that remain, when two-byte codes end on an odd byte.
        const size_t n = std::min(characterSize(font, codes, at), codes.size() - at);
        out.push_back(codes.substr(at, n));
        at += n;
    }
    return out;
}

std::vector<std::string> wrapLines(const TextFont& font, const std::string& utf8,
                                   double max_width) {
    // Starting with one paragraph means empty text still gives one empty line.
    std::vector<std::string> paragraphs(1);
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Splitting has to come before encoding: in two-byte codes a 0A byte can be half of a
        // character, as in U+300A. In UTF-8 these bytes cannot occur inside a longer character.
        if (utf8[i] == '\r' || utf8[i] == '\n') {
            // Steps over the LF of a CR LF, so the pair ends one paragraph and not two.
            if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            paragraphs.emplace_back();
        } else {
            paragraphs.back() += utf8[i];
        }
    }
    std::vector<std::string> lines;
    for (const auto& p : paragraphs)
        for (auto& line : wrapText(font, encodeText(font, p), max_width))
            lines.push_back(std::move(line));
    return lines;
}

// Fills lines greedily, one character at a time. With Courier's 0.6 per character and a max_width
// of 3.1, "ab cde" overflows at "e" (3.6): "ab" is output, "cd" starts the next line at width 1.2,
// and "e" joins it.
std::vector<std::string> wrapText(const TextFont& font, const std::string& codes,
                                  double max_width) {
    std::vector<std::string> lines;
    std::string line;
    double width = 0;
    size_t last_space = std::string::npos;  // in line, where a break may go
    for (const auto& c : characters(font, codes)) {
        const double w = characterWidth(font, c) / 1000;
        // A character is put on an empty line whatever its width, so a box narrower than one
        // character still moves forward. A space does not start a new line but may hang past the
        // edge.
        if (!line.empty() && width + w > max_width && !isSpace(font, c)) {
            if (last_space != std::string::npos) {
                // The word that overflows moves to the next line; the space is dropped.
                std::string rest = line.substr(last_space + (isTwoByte(font.codes) ? 2 : 1));
                lines.push_back(line.substr(0, last_space));
                line = rest;
            } else {
                // With no space to go back to, the break falls right before this character, as in
                // Japanese text or a long word.
                lines.push_back(line);
                line.clear();
            }
            // Part of the old line may have moved down, so the width is measured again rather than
            // reset to 0.
            width = textWidth(font, line);
            // The part moved down came after the last space, so it holds none itself.
            last_space = std::string::npos;
        }
        // Taken before the character is appended, so that it is the offset of the space itself.
        if (isSpace(font, c)) last_space = line.size();
        line += c;
        width += w;
    }
    // Added even when empty, so the result has at least one line and a blank paragraph keeps its
    // height.
    lines.push_back(line);
    return lines;
}

// Writes any bytes, two-byte codes included, as plain ASCII. The loop variable is unsigned so that
// bytes from 0x80 up compare as large values and are escaped.
std::string pdfString(const std::string& codes) {
    std::string out = "(";
    for (unsigned char c : codes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            // Three digits are written even for small values, so that a digit after the escape is
            // not read as part of it: byte 0A followed by "1" gives \0121. Byte E9 gives \351.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

}  // namespace morvane
