// Comments and form fields that carry no appearance of their own, which viewers draw from their
// entries: the copy shows them as poppler and MuPDF draw them in the source.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "stamping/appearances/appearance_text.h"
#include "stamping/copy/stamped_copy.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// Fine enough that a thin underline or a check mark is a few pixels wide.
constexpr double kDpi = 72;

// A Japanese Gothic font as forms name it in their resources: not embedded, its codes Unicode
// through the CMap.
constexpr const char* kJapaneseFont =
    "<< /Type /Font /Subtype /Type0 /BaseFont /KozGoPr6N-Medium /Encoding /UniJIS-UCS2-H"
    " /DescendantFonts [ << /Type /Font /Subtype /CIDFontType0 /BaseFont /KozGoPr6N-Medium"
    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>"
    " /DW 1000 /W [1 95 500]"
    " /FontDescriptor << /Type /FontDescriptor /FontName /KozGoPr6N-Medium /Flags 4"
    " /FontBBox [-538 -374 1254 1418] /ItalicAngle 0 /Ascent 1418 /Descent -374"
    " /CapHeight 763 /StemV 116 >> >> ] >>";

// One A4 page showing a short word at (72, 700) with the given annotations (dictionaries as PDF
// text). With form_keys the widgets among them become the fields of a form with those keys, whose
// resources hold Helvetica (/Helv), ZapfDingbats (/ZaDb) and a Japanese font (/KozGo).
void writeAnnotatedPdf(const fs::path& file, const std::vector<std::string>& annotations,
                       const std::string& form_keys = "") {
    writePdf(file, 1);
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    page.replaceKey("/Contents", pdf.newStream("BT /F1 18 Tf 72 700 Td (Marked) Tj ET\n"));
    auto annots = QPDFObjectHandle::newArray();
    auto fields = QPDFObjectHandle::newArray();
    for (const auto& text : annotations) {
        auto annot = pdf.makeIndirectObject(QPDFObjectHandle::parse(text));
        annot.replaceKey("/P", page);
        annots.appendItem(annot);
        if (annot.getKey("/Subtype").getName() == "/Widget") fields.appendItem(annot);
    }
    page.replaceKey("/Annots", annots);
    if (!form_keys.empty()) {
        auto form = QPDFObjectHandle::parse(form_keys);
        form.replaceKey("/Fields", fields);
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/Helv", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                                      " /Encoding /WinAnsiEncoding >>")));
        fonts.replaceKey("/ZaDb",
                         pdf.makeIndirectObject(QPDFObjectHandle::parse(
                             "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>")));
        fonts.replaceKey("/KozGo", pdf.makeIndirectObject(QPDFObjectHandle::parse(kJapaneseFont)));
        form.replaceKey("/DR", QPDFObjectHandle::newDictionary({{"/Font", fonts}}));
        pdf.getRoot().replaceKey("/AcroForm", form);
    }
    rewritePdf(pdf, file);
}

const std::vector<Renderer> kBoth = {Renderer::Poppler, Renderer::MuPdf};
// Where the two differ, the copy follows MuPDF, which draws as Acrobat does.
const std::vector<Renderer> kPopplerOnly = {Renderer::Poppler};
const std::vector<Renderer> kMuPdfOnly = {Renderer::MuPdf};

// The copy's page looks as each renderer draws the source's page, light marks (a highlight, a
// background) included. The source must differ from its page without annotations, or the case
// would pass with nothing drawn.
void expectLooksAlike(const fs::path& source, const fs::path& copy, const fs::path& scratch,
                      const std::vector<Renderer>& renderers) {
    const fs::path bare = scratch / "bare.pdf";
    writeAnnotatedPdf(bare, {});
    for (auto renderer : renderers) {
        SCOPED_TRACE(nameOf(renderer));
        const Gray s = render(source, 1, kDpi, scratch, renderer);
        const Gray c = render(copy, 1, kDpi, scratch, renderer);
        const Difference d = compare(s, c);
        ASSERT_GT(compare(s, render(bare, 1, kDpi, scratch, renderer)).mark_mismatch, 0.1)
            << "the source shows no annotation: the case is void";
        EXPECT_LE(d.mark_mismatch, 0.04)
            << "the copy does not show what " << nameOf(renderer) << " shows of the source";
        EXPECT_LE(d.ink_mismatch, 0.04);
    }
}

struct Case {
    const char* meaning;
    std::string annotation;
    std::vector<Renderer> renderers = kBoth;
};

TEST(Appearances, MarkupWithoutAppearanceLooksAsViewersDrawIt) {
    const std::string words = "/QuadPoints [70 720 170 720 70 694 170 694] /Rect [70 694 170 720]";
    const Case cases[] = {
        {"highlight, multiplied over its words",
         "<< /Type /Annot /Subtype /Highlight /F 4 /C [1 0.9 0] " + words + " >>"},
        // poppler lays a half-transparent highlight over its words without multiplying, so
        // they turn grey; MuPDF keeps them black.
        {"half-transparent highlight",
         "<< /Type /Annot /Subtype /Highlight /F 4 /C [0 0.8 1] /CA 0.5 " + words + " >>",
         kMuPdfOnly},
        // poppler draws these lines 1 point thick at the bottom and the middle of the words.
        {"underline", "<< /Type /Annot /Subtype /Underline /F 4 /C [0 0 1] " + words + " >>",
         kMuPdfOnly},
        {"strike-out", "<< /Type /Annot /Subtype /StrikeOut /F 4 /C [1 0 0] " + words + " >>",
         kMuPdfOnly},
        {"squiggly underline",
         "<< /Type /Annot /Subtype /Squiggly /F 4 /C [0 0.5 0] " + words + " >>"},
        {"ink strokes",
         "<< /Type /Annot /Subtype /Ink /F 4 /C [0 0 1] /BS << /W 3 >> /Rect [90 490 250 560]"
         " /InkList [[100 500 130 550 160 500 190 550] [200 500 240 520]] >>"},
        {"square with an interior colour",
         "<< /Type /Annot /Subtype /Square /F 4 /C [1 0 0] /IC [0.8 0.8 1] /BS << /W 2 >>"
         " /Rect [100 400 260 480] >>"},
        {"circle",
         "<< /Type /Annot /Subtype /Circle /F 4 /C [0 0.5 0] /BS << /W 4 >>"
         " /Rect [100 400 260 480] >>"},
        {"line",
         "<< /Type /Annot /Subtype /Line /F 4 /C [0 0 0] /BS << /W 2 >>"
         " /L [80 300 300 380] /Rect [70 290 310 390] >>"},
        // poppler's arrow heads are shorter.
        {"line with a closed arrow",
         "<< /Type /Annot /Subtype /Line /F 4 /C [0 0 0] /IC [1 0 0] /BS << /W 2 >>"
         " /L [80 300 300 380] /LE [/None /ClosedArrow] /Rect [70 290 310 390] >>",
         kMuPdfOnly},
        {"polygon",
         "<< /Type /Annot /Subtype /Polygon /F 4 /C [0 0 1] /IC [1 1 0.6]"
         " /BS << /W 1.5 >> /Vertices [100 400 250 400 175 500] /Rect [90 390 260 510] >>"},
        {"polyline with an open arrow",
         "<< /Type /Annot /Subtype /PolyLine /F 4 /C [1 0 1] /BS << /W 2 >>"
         " /Vertices [100 300 150 350 200 300 250 350] /LE [/None /OpenArrow]"
         " /Rect [90 290 260 360] >>"},
        // poppler sets the first line a few points lower.
        {"free text in a border",
         "<< /Type /Annot /Subtype /FreeText /F 4 /DA (0 0 1 rg /Helv 14 Tf)"
         " /Contents (Typed on the page) /Rect [80 500 320 540] /BS << /W 1 >> >>",
         kMuPdfOnly},
        // MuPDF draws a smaller icon in the middle of the rectangle.
        {"note icon",
         "<< /Type /Annot /Subtype /Text /F 4 /C [1 1 0] /Name /Note /Contents (note)"
         " /Rect [300 600 320 620] >>",
         kPopplerOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeAnnotatedPdf(dir.path / "a.pdf", {c.annotation});
        const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
        expectLooksAlike(dir.path / "a.pdf", copy, dir.path, c.renderers);
    }
}

TEST(Appearances, FieldsWithoutAppearanceLookAsViewersDrawThem) {
    const std::string form = "<< /NeedAppearances true /DA (/Helv 0 Tf 0 g) >>";
    const Case cases[] = {
        {"text field with a border and a background",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled in) /F 4"
         " /DA (/Helv 12 Tf 0 0 1 rg) /MK << /BC [1 0 0] /BG [0.85 0.85 1] >> /BS << /W 2 >>"
         " /Rect [72 600 300 630] >>"},
        // MuPDF draws its own check mark, a little larger, whatever the caption and the size.
        {"ticked check box",
         "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4"
         " /DA (/ZaDb 0 Tf 0 g) /MK << /BC [0 0 0] /BG [1 1 0.8] >> /BS << /W 1 >>"
         " /Rect [72 600 96 624] >>",
         kPopplerOnly},
        {"ticked check box with a cross for its mark",
         "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4"
         " /DA (/ZaDb 0 Tf 0 g) /MK << /BC [0 0 0] /CA (8) >> /BS << /W 1 >>"
         " /Rect [72 600 96 624] >>",
         kPopplerOnly},
        // MuPDF sizes a text of size 0 to the box's height.
        {"centred text sized to fit",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Centred) /Q 1 /F 4"
         " /DA (/Helv 0 Tf 0 g) /MK << /BC [0 0 0] >> /BS << /W 1 >> /Rect [72 600 300 624] >>",
         kPopplerOnly},
        {"text in cells of a comb field",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (code) /V (12345) /Ff 16777216 /MaxLen 5"
         " /F 4 /DA (/Helv 14 Tf 0 g) /MK << /BC [0 0 0] >> /BS << /W 1 >> /Rect [72 600 222 624] "
         ">>",
         kPopplerOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeAnnotatedPdf(dir.path / "a.pdf", {c.annotation}, form);
        const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
        expectLooksAlike(dir.path / "a.pdf", copy, dir.path, c.renderers);
    }
}

// The words of a PDF's first page as pdftotext reads them, and the fonts pdffonts lists.
std::string pageText(const fs::path& pdf) {
    const auto r = runCommand("pdftotext -f 1 -l 1 " + shellQuoted(pdf) + " -");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// A page with one annotation on a layer: a stamp showing "Layered" in its own appearance, or
// free text without one. Layer A is on in the default view and B off, or with base_off, all but
// A are off.
void writeLayeredPdf(
    const fs::path& file, bool own_appearance, bool base_off,
    const std::function<QPDFObjectHandle(QPDFObjectHandle, QPDFObjectHandle)>& oc) {
    writeAnnotatedPdf(file, {});
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto a = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (A) >>"));
    auto b = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG /Name (B) >>"));
    auto view = QPDFObjectHandle::newDictionary();
    if (base_off) {
        view.replaceKey("/BaseState", QPDFObjectHandle::newName("/OFF"));
        view.replaceKey("/ON", QPDFObjectHandle::newArray({a}));
    } else {
        view.replaceKey("/OFF", QPDFObjectHandle::newArray({b}));
    }
    auto properties = QPDFObjectHandle::newDictionary();
    properties.replaceKey("/OCGs", QPDFObjectHandle::newArray({a, b}));
    properties.replaceKey("/D", view);
    pdf.getRoot().replaceKey("/OCProperties", properties);
    auto helv = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFObjectHandle annot;
    if (own_appearance) {
        auto appearance = pdf.newStream("BT /Helv 14 Tf 2 4 Td (Layered) Tj ET");
        appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 20]"));
        appearance.getDict().replaceKey(
            "/Resources", QPDFObjectHandle::newDictionary(
                              {{"/Font", QPDFObjectHandle::newDictionary({{"/Helv", helv}})}}));
        annot = QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Stamp /F 4 /Rect [100 500 300 520] >>");
        annot.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", appearance}}));
    } else {
        annot = QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /FreeText /F 4 /DA (0 g /Helv 14 Tf) /Contents (Layered)"
            " /Rect [100 500 300 530] /BS << /W 1 >> >>");
    }
    annot.replaceKey("/OC", oc(a, b));
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(annot)}));
    rewritePdf(pdf, file);
}

// An annotation on a layer the document opens hidden is left out of the copy, as poppler and
// MuPDF leave it out of the source; on a layer it opens shown, it stays.
TEST(Appearances, AnnotationsOnHiddenLayersStayHidden) {
    using Oc = std::function<QPDFObjectHandle(QPDFObjectHandle, QPDFObjectHandle)>;
    auto ocmd = [](const std::string& keys) {
        return [keys](QPDFObjectHandle a, QPDFObjectHandle b) {
            auto d = QPDFObjectHandle::parse("<< /Type /OCMD " + keys + " >>");
            d.replaceKey("/OCGs", QPDFObjectHandle::newArray({a, b}));
            return d;
        };
    };
    auto expression = [](const char* op, bool both) {
        return [op, both](QPDFObjectHandle a, QPDFObjectHandle b) {
            auto ve = QPDFObjectHandle::newArray({QPDFObjectHandle::newName(op)});
            if (both) ve.appendItem(a);
            ve.appendItem(b);
            auto d = QPDFObjectHandle::parse("<< /Type /OCMD /P /AllOff >>");
            d.replaceKey("/OCGs", QPDFObjectHandle::newArray({a}));
            d.replaceKey("/VE", ve);
            return d;
        };
    };
    // MuPDF 1.21 shows annotations of a membership dictionary whatever it says; poppler follows.
    const struct {
        const char* meaning;
        Oc oc;
        bool base_off, shown;
        std::vector<Renderer> renderers = kBoth;
    } cases[] = {
        {"a layer listed /OFF", [](auto, auto b) { return b; }, false, false},
        {"a layer left on", [](auto a, auto) { return a; }, false, true},
        {"a layer not listed /ON where the base state is off", [](auto, auto b) { return b; }, true,
         false},
        {"a layer listed /ON where the base state is off", [](auto a, auto) { return a; }, true,
         true},
        {"a membership of both layers, all on", ocmd("/P /AllOn"), false, false, kPopplerOnly},
        {"a membership of both layers, any on (the default)", ocmd(""), false, true, kPopplerOnly},
        {"a membership of both layers, any off", ocmd("/P /AnyOff"), false, true, kPopplerOnly},
        {"a visibility expression, not the hidden layer, over a policy that hides",
         expression("/Not", false), false, true, kPopplerOnly},
        {"a visibility expression, both layers and", expression("/And", true), false, false,
         kPopplerOnly},
        {"a visibility expression, both layers or", expression("/Or", true), false, true,
         kPopplerOnly},
    };
    for (const bool own_appearance : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.meaning) +
                         (own_appearance ? ", its own appearance" : ", drawn here"));
            TempDir dir;
            writeLayeredPdf(dir.path / "a.pdf", own_appearance, c.base_off, c.oc);
            const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
            EXPECT_EQ(pageText(copy).find("Layered") != std::string::npos, c.shown)
                << pageText(copy);
            // How free text without an appearance is drawn is compared in its own test.
            if (c.shown && !own_appearance) continue;
            for (auto renderer : c.renderers) {
                const Difference d =
                    compare(render(dir.path / "a.pdf", 1, kDpi, dir.path, renderer),
                            render(copy, 1, kDpi, dir.path, renderer));
                EXPECT_LE(d.mark_mismatch, 0.04)
                    << nameOf(renderer) << " shows the source otherwise";
            }
        }
}

// A Type0 font of the form is used as it is only where its CMap's codes are Unicode, written
// horizontally; any other encoding would need a CMap of its own to encode the value.
TEST(Appearances, FieldFontsAreUsedOnlyWhereTheirCodesAreUnicode) {
    using Codes = TextFont::Codes;
    const std::pair<const char*, std::optional<Codes>> cases[] = {
        {"/UniJIS-UCS2-H", Codes::Ucs2},     {"/UniJIS-UCS2-HW-H", Codes::Ucs2},
        {"/UniJIS-UTF16-H", Codes::Utf16},   {"/UniJIS2004-UTF16-H", Codes::Utf16},
        {"/UniGB-UCS2-H", Codes::Ucs2},      {"/UniCNS-UTF16-H", Codes::Utf16},
        {"/UniKS-UCS2-H", Codes::Ucs2},      {"/UniJIS-UCS2-V", std::nullopt},
        {"/UniJIS-UCS2-HW-V", std::nullopt}, {"/UniJIS-UTF8-H", std::nullopt},
        {"/UniJIS-UTF32-H", std::nullopt},   {"/UniJISX0213-UTF32-H", std::nullopt},
        {"/UniJIS-UCS2-H2", std::nullopt},   {"/90ms-RKSJ-H", std::nullopt},
        {"/Identity-H", std::nullopt},
    };
    for (const auto& [encoding, codes] : cases) {
        SCOPED_TRACE(encoding);
        QPDF pdf;
        pdf.emptyPDF();
        auto font = QPDFObjectHandle::parse(kJapaneseFont);
        font.replaceKey("/Encoding", QPDFObjectHandle::newName(encoding));
        auto fonts = QPDFObjectHandle::newDictionary({{"/KozGo", font}});
        auto dr = QPDFObjectHandle::newDictionary({{"/Font", fonts}});
        StandardFonts standard;
        const TextFont chosen =
            textFont(pdf, dr, "/KozGo", "山田", QPDFObjectHandle::newDictionary(), standard);
        if (codes) {
            EXPECT_EQ(chosen.resource, "/KozGo");
            EXPECT_EQ(chosen.codes, *codes);
        } else {
            EXPECT_NE(chosen.resource, "/KozGo") << "a font whose codes are not Unicode was used";
        }
    }
}

// The first and last columns from x0 to x1 with ink in the band of a field at y 600 to 630.
std::pair<int, int> inkColumns(const Gray& img, int x0, int x1) {
    int first = -1, last = -1;
    for (int x = x0; x < x1; ++x)
        for (int y = 602; y < 628; ++y)
            if (img.at(x, y) < 128) {
                if (first < 0) first = x;
                last = x;
            }
    return {first, last};
}

TEST(Appearances, JapaneseValuesKeepTheirCharacters) {
    const std::string name = "<FEFF5C7175300020592A90CE>";  // 山田 太郎
    struct JapaneseCase {
        const char* meaning;
        std::string da;
        const char* font;  // the font the copy sets the value in
    };
    const JapaneseCase cases[] = {
        {"in the field's own Japanese font", "/KozGo 14 Tf 0 g", "KozGoPr6N-Medium"},
        {"in a Latin font, so in the label's font", "/Helv 14 Tf 0 g", "HeiseiKakuGo-W5"},
        {"at size 0, fitted to the box", "/KozGo 0 Tf 0 g", "KozGoPr6N-Medium"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        const fs::path source = dir.path / "a.pdf";
        writeAnnotatedPdf(source,
                          {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (applicant) /V " + name +
                           " /F 4 /DA (" + c.da +
                           ") /MK << /BC [0 0 0] >> /BS << /W 1 >>"
                           " /Rect [72 600 300 630] >>"},
                          "<< /NeedAppearances true >>");
        const fs::path copy = checkedCopy(source, stampOffPage());
        EXPECT_NE(pageText(copy).find("山田 太郎"), std::string::npos)
            << "the name on the copy reads as: " << pageText(copy);
        const auto fonts = runCommand("pdffonts " + shellQuoted(copy));
        EXPECT_NE(fonts.output.find(c.font), std::string::npos) << fonts.output;
        // MuPDF shows the name in the source (poppler shows empty boxes there); the copy shows
        // it where MuPDF does, in a Gothic where MuPDF takes a Mincho, so only its place is
        // compared: the ink of the name lies in the box, left-aligned, as in the source.
        const Gray s = render(source, 1, kDpi, dir.path, Renderer::MuPdf);
        for (auto renderer : kBoth) {
            SCOPED_TRACE(nameOf(renderer));
            const Gray g = render(copy, 1, kDpi, dir.path, renderer);
            const auto [source_first, source_last] = inkColumns(s, 74, 298);
            const auto [copy_first, copy_last] = inkColumns(g, 74, 298);
            ASSERT_GT(source_first, 0) << "MuPDF shows no name in the source";
            EXPECT_NEAR(copy_first, source_first, 3) << "the name starts elsewhere";
            EXPECT_NEAR(copy_last, source_last, 12) << "the name ends elsewhere";
        }
    }
}

// Faults found in drawn field values: each case's copy shows the value as a viewer draws it.
TEST(Appearances, FieldValuesShowWhatViewersShow) {
    const struct {
        const char* meaning;
        std::string widget;
        const char* shown;  // the words of the copy's page, after "Marked"
    } cases[] = {
        // The value "a" is shown as the option's text "Apple", not as the text of the later
        // option whose value is "Apple".
        {"a combo box shows its chosen option's text",
         "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (fruit) /V (a) /F 4"
         " /Opt [[(a) (Apple)] [(Apple) (Banana)]] /DA (/Helv 12 Tf 0 g) /Rect [72 600 300 624]"
         " >>",
         "Apple"},
        {"a password shows one mark per character",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (secret) /V <FEFF65E5672C8A9E>"
         " /F 4 /DA (/Helv 12 Tf 0 g) /Rect [72 600 300 624] >>",
         "***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeAnnotatedPdf(dir.path / "a.pdf", {c.widget}, "<< /NeedAppearances true >>");
        const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
        std::string words;
        for (const auto& w : readText(copy).wordsOnPage(0)) words += w.text + " ";
        EXPECT_EQ(words, std::string("Marked ") + c.shown + " ") << words;
    }
}

// A value set in the label's Japanese font, because the field's font cannot show it, is measured
// by that font's own advances: centred, its ink sits in the middle of the box, however wide its
// Latin letters are.
TEST(Appearances, AValueInTheLabelFontIsCentredByItsOwnWidths) {
    TempDir dir;
    writeAnnotatedPdf(dir.path / "a.pdf",
                      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Q 1 /F 4"
                       " /V <FEFF00570057005700570057005700570057004D004D5C71>"  // WWWWWWWWMM山
                       " /DA (/Helv 14 Tf 0 g) /Rect [100 600 500 630] >>"},
                      "<< /NeedAppearances true >>");
    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    for (auto renderer : kBoth) {
        SCOPED_TRACE(nameOf(renderer));
        const auto [first, last] = inkColumns(render(copy, 1, kDpi, dir.path, renderer), 100, 500);
        ASSERT_GT(first, 0) << "no value drawn";
        EXPECT_NEAR((first + last) / 2.0, 300, 6) << "ink from " << first << " to " << last;
    }
}

// Fields and comments that name a standard font share one font object in the copy: the form's
// own where it holds one, or one made for all of them where it does not.
TEST(Appearances, FieldsShareTheStandardFontTheyName) {
    auto field = [](int i, const std::string& font) {
        return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) +
               ") /V (Value) /F 4 /DA (" + font + " 12 Tf 0 g) /Rect [72 " +
               std::to_string(600 - 40 * i) + " 300 " + std::to_string(624 - 40 * i) + "] >>";
    };
    struct FontCase {
        const char* meaning;
        std::vector<std::string> annotations;
        const char* base_font;
        int expected;
    };
    const FontCase cases[] = {
        // The page's own Helvetica and the form's, which the three fields use.
        {"three fields",
         {field(0, "/Helv"), field(1, "/Helv"), field(2, "/Helv")},
         "/Helvetica",
         2},
        {"a field and a free text comment in a font the form lacks",
         {field(0, "/Cour"),
          "<< /Type /Annot /Subtype /FreeText /F 4 /DA (0 g /Cour 14 Tf)"
          " /Contents (Typed) /Rect [80 300 320 340] >>"},
         "/Courier",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeAnnotatedPdf(dir.path / "a.pdf", c.annotations, "<< /NeedAppearances true >>");
        const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
        QPDF read;
        read.processFile(copy.c_str());
        int fonts = 0;
        for (auto& object : read.getAllObjects())
            if (object.isDictionaryOfType("/Font") &&
                object.getKey("/BaseFont").isNameAndEquals(c.base_font))
                ++fonts;
        EXPECT_EQ(fonts, c.expected);
    }
}

}  // namespace
}  // namespace morvane
