// TrueType fonts of the system embedded in copies, as subsets that HarfBuzz's subsetter makes:
// a copy that carries its fonts shows its stamps in every reader, whatever fonts that reader has.
#pragma once

#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>

struct hb_face_t;
struct hb_font_t;

namespace morvane {

// A font added to a copy, and the label's text in its codes.
struct CidFont {
    QPDFObjectHandle font;
    std::string pdf_string;  // "<...>", a PDF hex string
};

class EmbeddedFont;
CidFont addCidFont(QPDF& out, const EmbeddedFont& font, std::string_view utf8);
QPDFObjectHandle addTrueTypeFont(QPDF& out, const EmbeddedFont& font, std::string_view ascii);

// A font file read once, from which each copy embeds the glyphs it draws. Its lookups may be made
// from several threads at once.
class EmbeddedFont {
  public:
    // Reads the font at path. Throws CopyError naming path, and package, the Debian package that
    // installs it, when it cannot be read as a font.
    static std::shared_ptr<const EmbeddedFont> load(const std::string& path,
                                                    std::string_view package);
    ~EmbeddedFont();
    EmbeddedFont(const EmbeddedFont&) = delete;
    EmbeddedFont& operator=(const EmbeddedFont&) = delete;

    const std::string& path() const { return path_; }
    // Its PostScript name, "IPAexGothic".
    const std::string& name() const { return name_; }
    // Whether the font has a glyph of its own for c (.notdef is none).
    bool hasGlyph(char32_t c) const;
    // The advance of the glyph the font draws for c, in thousandths of an em.
    int width(char32_t c) const;

  private:
    friend CidFont addCidFont(QPDF&, const EmbeddedFont&, std::string_view);
    friend QPDFObjectHandle addTrueTypeFont(QPDF&, const EmbeddedFont&, std::string_view);
    EmbeddedFont(std::string path, hb_face_t* face);
    std::string path_, name_;
    hb_face_t* face_;
    hb_font_t* font_;
};

// Adds to out the subset of font that draws the characters of utf8, as a Type0 font over a
// CIDFontType2: Identity-H, the subset's glyph ids as its codes and CIDs, its widths, and a
// /ToUnicode map so readers extract the text. Returns it with utf8 in its codes; malformed UTF-8
// becomes U+FFFD, and a character the font lacks its .notdef.
CidFont addCidFont(QPDF& out, const EmbeddedFont& font, std::string_view utf8);

// Adds to out the subset of font that draws the characters of ascii, as a simple TrueType font
// in WinAnsiEncoding: text in it is written as the ASCII it is.
QPDFObjectHandle addTrueTypeFont(QPDF& out, const EmbeddedFont& font, std::string_view ascii);

}  // namespace morvane
