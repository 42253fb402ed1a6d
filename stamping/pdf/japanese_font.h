// The Japanese CID-keyed font that copies name and never embed: the label's font, and the one a
// form field's value falls back on when its own font cannot show it. Viewers supply its glyphs.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

namespace morvane {

// Adds "HeiseiKakuGo-W5" (Type0 over an Adobe-Japan1 CIDFont, UniJIS-UTF16-H, no embedded font
// program) to out.
QPDFObjectHandle addJapaneseFont(QPDF& out);

// Whether that font can draw c: UniJIS-UTF16-H maps it to a CID of Adobe-Japan1. Readers draw
// nothing for any other character.
bool japaneseFontHas(char32_t c);

// The advance of the character c in that font, in thousandths of an em: proportional for Latin
// letters and punctuation, half an em for the half-width forms, a full em for the rest.
int japaneseFontWidth(char32_t c);

// utf8 in that font's codes, UTF-16 code units, as a PDF hex string "<...>". Malformed UTF-8
// becomes U+FFFD rather than failing the copy.
std::string japaneseString(const std::string& utf8);

}  // namespace morvane
