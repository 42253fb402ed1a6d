#include "stamping/pdf/embedded_font.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/decoded_text.h"
#include "stamping/pdf/pdf_file.h"
#include "stamping/platform/files.h"

namespace morvane {

namespace {

using Blob = std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)>;
using Face = std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)>;
using Font = std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)>;

std::string hex4(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
    return buf;
}

int thousandths(hb_position_t units, unsigned upem) {
    return static_cast<int>(std::lround(units * 1000.0 / upem));
}

// The name a PDF gives the font: printable ASCII without delimiters, as PostScript names are.
std::string postScriptName(hb_face_t* face, const std::string& path) {
    char buf[128];
    unsigned size = sizeof buf;
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, buf);
    std::string name;
    for (unsigned i = 0; i < size && buf[i]; ++i)
        if (buf[i] > ' ' && buf[i] < 127 && !std::strchr("()<>[]{}/%#", buf[i])) name += buf[i];
    if (name.empty()) name = path.substr(path.find_last_of('/') + 1);
    return name;
}

// The glyphs a copy draws, cut from the font by HarfBuzz: the font file's bytes, and the subset
// as a font of its own, read back for its glyph ids and metrics.
struct Subset {
    std::string bytes;
    Face face{nullptr, hb_face_destroy};
    Font font{nullptr, hb_font_destroy};
    unsigned upem = 1000;

    unsigned glyph(char32_t c) const {
        hb_codepoint_t g = 0;
        return hb_font_get_nominal_glyph(font.get(), c, &g) ? g : 0;
    }
    int width(unsigned g) const {
        return thousandths(hb_font_get_glyph_h_advance(font.get(), g), upem);
    }
};

Subset subsetOf(hb_face_t* face, const std::u32string& characters, const std::string& path) {
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) throw std::bad_alloc();
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    for (char32_t c : characters) hb_set_add(unicodes, c);
    // Readers draw a PDF's fonts unhinted or hint them themselves, and lay text out by the
    // content's own positions, never by the font's layout tables.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "vhea", "vmtx", "VORG", "DSIG"})
        hb_set_add(dropped, hb_tag_from_string(tag, 4));
    Face made(hb_subset_or_fail(face, input), hb_face_destroy);
    hb_subset_input_destroy(input);
    if (!made) throw CopyError(fontWithoutGlyphs(path));

    Subset subset;
    Blob blob(hb_face_reference_blob(made.get()), hb_blob_destroy);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    subset.bytes.assign(data, length);
    subset.face.reset(hb_face_create(blob.get(), 0));
    subset.font.reset(hb_font_create(subset.face.get()));
    subset.upem = std::max(1u, hb_face_get_upem(subset.face.get()));
    return subset;
}

// Six capital letters that mark a subset's name, from what it holds: the same glyphs give the
// same name, so copies stay the same from run to run.
std::string subsetTag(const std::string& name, const std::u32string& characters) {
    uint64_t hash = 14695981039346656037ULL;
    auto mix = [&hash](uint64_t v) { hash = (hash ^ v) * 1099511628211ULL; };
    for (char c : name) mix(static_cast<unsigned char>(c));
    for (char32_t c : characters) mix(c);
    std::string tag;
    for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
    return tag;
}

std::string box(const std::array<int, 4>& b) {
    return "[" + std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]) +
           " " + std::to_string(b[3]) + "]";
}

// The font descriptor, with the subset's file compressed as /FontFile2.
QPDFObjectHandle descriptor(QPDF& out, const std::string& base_font, int flags,
                            const Subset& subset) {
    hb_font_t* font = subset.font.get();
    auto metric = [&](hb_ot_metrics_tag_t tag, int fallback) {
        hb_position_t p = 0;
        return hb_ot_metrics_get_position(font, tag, &p) ? thousandths(p, subset.upem) : fallback;
    };
    const int ascent = metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, 880);
    const int descent = metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -120);
    std::array<int, 4> bbox{0, descent, 1000, ascent};
    const unsigned glyphs = hb_face_get_glyph_count(subset.face.get());
    for (unsigned g = 0; g < glyphs; ++g) {
        hb_glyph_extents_t e;
        if (!hb_font_get_glyph_extents(font, g, &e) || e.width == 0) continue;
        bbox[0] = std::min(bbox[0], thousandths(e.x_bearing, subset.upem));
        bbox[1] = std::min(bbox[1], thousandths(e.y_bearing + e.height, subset.upem));
        bbox[2] = std::max(bbox[2], thousandths(e.x_bearing + e.width, subset.upem));
        bbox[3] = std::max(bbox[3], thousandths(e.y_bearing, subset.upem));
    }

    Compressor compressor;
    auto file = out.newStream();
    file.replaceStreamData(compressor.zlib(subset.bytes), QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
    file.getDict().replaceKey(
        "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(subset.bytes.size())));

    auto d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    d.replaceKey("/FontName", QPDFObjectHandle::newName("/" + base_font));
    d.replaceKey("/Flags", QPDFObjectHandle::newInteger(flags));
    d.replaceKey("/FontBBox", QPDFObjectHandle::parse(box(bbox)));
    d.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
    d.replaceKey("/Ascent", QPDFObjectHandle::newInteger(ascent));
    d.replaceKey("/Descent", QPDFObjectHandle::newInteger(descent));
    d.replaceKey("/CapHeight",
                 QPDFObjectHandle::newInteger(metric(HB_OT_METRICS_TAG_CAP_HEIGHT, ascent)));
    // No table gives the stems' width; readers only use it to pick a substitute, which a font
    // that is embedded never needs.
    d.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
    d.replaceKey("/FontFile2", file);
    return out.makeIndirectObject(d);
}

// Maps each glyph id back to the character it draws, so readers can copy and search the text.
std::string toUnicodeCMap(const std::map<unsigned, char32_t>& characters) {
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
    for (const auto& [glyph, c] : characters) {
        std::string utf16;
        if (U_IS_BMP(c)) {
            utf16 = hex4(c);
        } else {
            utf16 = hex4(U16_LEAD(c)) + hex4(U16_TRAIL(c));
        }
        entries += "<" + hex4(glyph) + "> <" + utf16 + ">\n";
        if (++in_block == 100) flush();  // at most 100 entries per block
    }
    flush();
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// Each character once, in the order of its first appearance.
std::u32string distinct(const std::u32string& text) {
    std::u32string out;
    std::set<char32_t> seen;
    for (char32_t c : text)
        if (seen.insert(c).second) out.push_back(c);
    return out;
}

}  // namespace

EmbeddedFont::EmbeddedFont(std::string path, hb_face_t* face)
    : path_(std::move(path)), face_(face), font_(hb_font_create(face)) {
    name_ = postScriptName(face_, path_);
    hb_face_make_immutable(face_);
    hb_font_make_immutable(font_);
}

EmbeddedFont::~EmbeddedFont() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
}

std::shared_ptr<const EmbeddedFont> EmbeddedFont::load(const std::string& path,
                                                       std::string_view package) {
    const std::string reason = fontFileUnreadable(path, package);
    // The file is mapped, not read: only the tables and glyphs that copies use are ever loaded.
    std::string why;
    if (!identityOf(path, &why)) throw CopyError(reason, why, CopyError::Detail::AfterColon);
    Blob blob(hb_blob_create_from_file_or_fail(path.c_str()), hb_blob_destroy);
    if (!blob) throw CopyError(reason, "could not be opened", CopyError::Detail::AfterColon);
    hb_face_t* face = hb_face_create(blob.get(), 0);
    if (hb_face_get_glyph_count(face) == 0) {
        hb_face_destroy(face);
        throw CopyError(reason, "not a TrueType or OpenType font", CopyError::Detail::AfterColon);
    }
    return std::shared_ptr<const EmbeddedFont>(new EmbeddedFont(path, face));
}

bool EmbeddedFont::hasGlyph(char32_t c) const {
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(font_, c, &g) && g != 0;
}

int EmbeddedFont::width(char32_t c) const {
    hb_codepoint_t g = 0;
    hb_font_get_nominal_glyph(font_, c, &g);
    return thousandths(hb_font_get_glyph_h_advance(font_, g),
                       std::max(1u, hb_face_get_upem(face_)));
}

CidFont addCidFont(QPDF& out, const EmbeddedFont& font, std::string_view utf8) {
    const std::u32string text = decodedText(utf8);
    const std::u32string characters = distinct(text);
    const Subset subset = subsetOf(font.face_, characters, font.path());
    const std::string base_font = subsetTag(font.name(), characters) + "+" + font.name();

    CidFont made;
    std::map<unsigned, char32_t> unicode_of;
    made.pdf_string = "<";
    for (char32_t c : text) {
        const unsigned g = subset.glyph(c);
        made.pdf_string += hex4(g);
        if (g != 0) unicode_of.emplace(g, c);
    }
    made.pdf_string += ">";

    // Glyph ids are the CIDs, so /W lists the subset's glyphs from 0 in order.
    std::string widths = "[0 [";
    const unsigned glyphs = hb_face_get_glyph_count(subset.face.get());
    for (unsigned g = 0; g < glyphs; ++g) widths += std::to_string(subset.width(g)) + " ";
    widths.back() = ']';
    widths += "]";

    auto cid_font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Identity /DW 1000"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
    cid_font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base_font));
    cid_font.replaceKey("/W", QPDFObjectHandle::parse(widths));
    // Symbolic: the glyphs are reached by their ids, not through a standard encoding.
    cid_font.replaceKey("/FontDescriptor", descriptor(out, base_font, 4, subset));
    auto type0 = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>");
    type0.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base_font));
    type0.replaceKey("/DescendantFonts",
                     QPDFObjectHandle::newArray({out.makeIndirectObject(cid_font)}));
    type0.replaceKey("/ToUnicode", out.newStream(toUnicodeCMap(unicode_of)));
    made.font = out.makeIndirectObject(type0);
    return made;
}

QPDFObjectHandle addTrueTypeFont(QPDF& out, const EmbeddedFont& font, std::string_view ascii) {
    std::u32string characters = distinct(decodedText(ascii));
    std::sort(characters.begin(), characters.end());
    const Subset subset = subsetOf(font.face_, characters, font.path());
    const std::string base_font = subsetTag(font.name(), characters) + "+" + font.name();

    auto simple =
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /TrueType /Encoding /WinAnsiEncoding >>");
    simple.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base_font));
    {
        // The widths of the codes from the first character to the last; a code between them
        // that the copy never writes has none. A copy without page numbers (its source has no
        // pages) still gives the font the entries it must have.
        const char32_t first = characters.empty() ? ' ' : characters.front();
        const char32_t last = characters.empty() ? ' ' : characters.back();
        std::string widths = "[";
        for (char32_t c = first; c <= last; ++c) {
            const bool used = std::binary_search(characters.begin(), characters.end(), c);
            widths += std::to_string(used ? subset.width(subset.glyph(c)) : 0) + " ";
        }
        widths.back() = ']';
        simple.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(first));
        simple.replaceKey("/LastChar", QPDFObjectHandle::newInteger(last));
        simple.replaceKey("/Widths", QPDFObjectHandle::parse(widths));
    }
    // Serif and nonsymbolic: readers find each code's glyph by its standard name's Unicode value.
    simple.replaceKey("/FontDescriptor", descriptor(out, base_font, 2 | 32, subset));
    return out.makeIndirectObject(simple);
}

}  // namespace morvane
