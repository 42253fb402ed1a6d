// Fonts embedded on request, and labels that a font cannot draw: copies read back by readers that
// have no font of their own.
#include "stamping/pdf/embedded_font.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <sstream>

#include "stamping/copy/stamped_copy.h"
#include "stamping/decimal_digits.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/run.h"
#include "stamping/stamps/text_label.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

RunSettings settingsWith(bool embed, const std::string& label = "添付資料-1",
                         const std::string& pattern = "#/#") {
    FormValues form;
    form.EditBox1 = label;
    form.EditBox5 = pattern;
    form.options.embed_fonts = embed;
    return toRunSettings(form);
}

// The copy of a pages-long writePdf source in dir, named after what it is for.
fs::path copyIn(const fs::path& dir, const std::string& name, int pages,
                const RunSettings& settings, StampMode mode = StampMode::TextAndPageNumbers) {
    const fs::path source = dir / (name + ".pdf");
    writePdf(source, pages);
    const fs::path copy = dir / (name + "_copy.pdf");
    stampedCopy(source.native(), copy.native(), settings, mode);
    return copy;
}

// The share of dark pixels in a box of the page, given in millimetres from its lower-left corner.
double inkIn(const Gray& page, double x0, double y0, double x1, double y1) {
    const double px = page.width / 210.0;
    long ink = 0, all = 0;
    for (int x = static_cast<int>(x0 * px); x < static_cast<int>(x1 * px); ++x)
        for (int y = static_cast<int>(y0 * px); y < static_cast<int>(y1 * px); ++y, ++all)
            ink += page.at(x, y) < 128;
    return all ? static_cast<double>(ink) / all : 0;
}
// Where the default label and page number are drawn.
double labelInk(const Gray& page) { return inkIn(page, 169, 278, 205, 287); }
double numberInk(const Gray& page) { return inkIn(page, 104, 9, 120, 15); }

// The font program a copy's page-1 font resource embeds, as HarfBuzz reads it.
struct EmbeddedProgram {
    explicit EmbeddedProgram(QPDFObjectHandle font) {
        auto descriptor =
            font.getKey("/Subtype").isNameAndEquals("/Type0")
                ? font.getKey("/DescendantFonts").getArrayItem(0).getKey("/FontDescriptor")
                : font.getKey("/FontDescriptor");
        auto data = descriptor.getKey("/FontFile2").getStreamData();
        bytes.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face = hb_face_create(blob, 0);
        hb = hb_font_create(face);
    }
    ~EmbeddedProgram() {
        hb_font_destroy(hb);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    // The characters of utf8 that it has no glyph for.
    std::string lacking(const std::string& utf8) const {
        std::vector<UChar32> missing;
        const std::vector<UChar32> chars = codePoints(utf8).value();
        for (UChar32 c : chars) {
            hb_codepoint_t g = 0;
            if (!hb_font_get_nominal_glyph(hb, static_cast<hb_codepoint_t>(c), &g) || g == 0)
                missing.push_back(c);
        }
        return toUtf8(missing);
    }
    std::string bytes;
    hb_blob_t* blob;
    hb_face_t* face;
    hb_font_t* hb;
};

QPDFObjectHandle fontOfFirstPage(QPDF& pdf, const char* resource) {
    return QPDFPageDocumentHelper(pdf)
        .getAllPages()
        .at(0)
        .getObjectHandle()
        .getKey("/Resources")
        .getKey("/Font")
        .getKey(resource);
}

// poppler and MuPDF without any font of their own draw the embedded label and number where the
// named fonts' copy shows nothing; pdftotext gives them back; places and widths stay.
TEST(EmbeddedFonts, ReadersWithoutFontsDrawAndExtractTheStamps) {
    TempDir dir;
    const NoFonts no_fonts(dir.path);
    if (!no_fonts.poppler_data_hidden)
        std::cout << "poppler-data stays visible (no mount namespace here); it holds no glyphs\n";
    const fs::path named = copyIn(dir.path, "named", 2, settingsWith(false));
    const fs::path embedded = copyIn(dir.path, "embedded", 2, settingsWith(true));
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(embedded, &report)) << report;

    // MuPDF carries fonts of its own, built in; poppler has none but the system's.
    const Gray without = render(named, 1, 72, dir.path, Renderer::Poppler, no_fonts.prefix);
    EXPECT_EQ(labelInk(without), 0) << "the reader has no font: the named label is blank";
    EXPECT_EQ(numberInk(without), 0);
    for (Renderer renderer : {Renderer::Poppler, Renderer::MuPdf}) {
        SCOPED_TRACE(nameOf(renderer));
        for (int page : {1, 2}) {
            const Gray with = render(embedded, page, 72, dir.path, renderer, no_fonts.prefix);
            EXPECT_GT(labelInk(with), 0.02) << "page " << page;
            EXPECT_GT(numberInk(with), 0.02) << "page " << page;
        }
    }
    // Without a word but the one this build of MuPDF says of every file.
    const auto mupdf = runCommand(no_fonts.prefix + "mutool draw -q -o /dev/null " +
                                  shellQuoted(embedded) + " 2>&1 | grep -v 'ICC support'");
    EXPECT_EQ(mupdf.output, "");

    EXPECT_EQ(stampsOf(embedded, no_fonts.prefix),
              (std::vector<std::vector<std::string>>{{"Page1", "添付資料-1", "1/2"},
                                                     {"Page2", "添付資料-1", "2/2"}}));
    // Liberation Serif has Times-Roman's widths: the number is as wide as the named one.
    const auto named_words = readText(named).wordsOnPage(0);
    const auto embedded_words = readText(embedded).wordsOnPage(0);
    const Word *was = wordAt(named_words, kNumberX), *is = wordAt(embedded_words, kNumberX);
    ASSERT_NE(was, nullptr);
    ASSERT_NE(is, nullptr);
    EXPECT_NEAR(is->xMax - is->xMin, was->xMax - was->xMin, 0.05);
    const Word* label = wordAt(embedded_words, kLabelX);
    ASSERT_NE(label, nullptr) << "the label starts where it always did";
    EXPECT_LT(label->yMin, 841.89 - 793.70);
    EXPECT_GT(label->yMax, 841.89 - 793.70) << "on its baseline";
}

// A bundle's copies each embed one subset of each font holding every character they stamp:
// labels counted up to a digit the first label lacks, numbers from -2 up with the bundle's total.
TEST(EmbeddedFonts, EachCopysSubsetsHoldEveryCharacterItStamps) {
    TempDir dir;
    writePdf(dir.path / "a8.pdf", 1);
    writePdf(dir.path / "a9.pdf", 12);
    writePdf(dir.path / "a10.pdf", 3);
    FormValues form;
    form.Val1 = true;
    form.EditBox1 = "甲第8号証";
    form.EditBox5 = "#/#";
    form.EditBox6 = "-2";
    form.options.count_label = form.options.pages_through = form.options.embed_fonts = true;
    {
        ChangeDir in(dir.path);
        std::ostringstream out;
        run(form, out);
    }
    const NoFonts no_fonts(dir.path);
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> copies[] = {
        {"a8", {{"甲第8号証", "-2/16"}}},
        {"a9",
         {{"甲第9号証", "-1/16"},
          {"甲第9号証", "0/16"},
          {"甲第9号証", "1/16"},
          {"甲第9号証", "2/16"},
          {"甲第9号証", "3/16"},
          {"甲第9号証", "4/16"},
          {"甲第9号証", "5/16"},
          {"甲第9号証", "6/16"},
          {"甲第9号証", "7/16"},
          {"甲第9号証", "8/16"},
          {"甲第9号証", "9/16"},
          {"甲第9号証", "10/16"}}},
        {"a10", {{"甲第10号証", "11/16"}, {"甲第10号証", "12/16"}, {"甲第10号証", "13/16"}}},
    };
    for (const auto& [stem, pages] : copies) {
        SCOPED_TRACE(stem);
        const fs::path copy = dir.path / (std::string(stem) + "_int_pg.pdf");
        const auto read = stampsOf(copy, no_fonts.prefix);
        ASSERT_EQ(read.size(), pages.size());
        QPDF pdf;
        pdf.processFile(copy.c_str());
        const EmbeddedProgram label(fontOfFirstPage(pdf, "/F2"));
        const EmbeddedProgram numbers(fontOfFirstPage(pdf, "/F1"));
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(read[i][1], pages[i].first) << "page " << i + 1;
            EXPECT_EQ(read[i][2], pages[i].second) << "page " << i + 1;
            EXPECT_EQ(label.lacking(pages[i].first), "") << "page " << i + 1;
            EXPECT_EQ(numbers.lacking(pages[i].second), "") << "page " << i + 1;
        }
        EXPECT_LT(hb_face_get_glyph_count(label.face), 50u) << "a subset, not the whole font";
        const auto fonts = runCommand("pdffonts " + shellQuoted(copy)).output;
        std::istringstream lines(fonts);
        std::string line;
        int listed = 0;
        while (std::getline(lines, line))
            if (line.find("+IPAexGothic ") != std::string::npos ||
                line.find("+LiberationSerif ") != std::string::npos) {
                ++listed;
                EXPECT_NE(line.find(" yes yes "), std::string::npos) << "embedded subset: " << line;
            }
        EXPECT_EQ(listed, 2) << "one subset of each font for the whole copy\n" << fonts;
    }
}

TEST(EmbeddedFonts, AddAtMost64KilobytesToAOnePageCopy) {
    const std::pair<const char*, const char*> labels[] = {
        {"the default label", "添付資料-1"},
        {"forty different characters",
         "甲第一号証乙丙丁戊己庚辛壬癸原告被告代理人弁護士事務所契約書請求書領収証明細表目録写真"},
    };
    for (const auto& [meaning, label] : labels) {
        SCOPED_TRACE(meaning);
        TempDir dir;
        const auto named = fs::file_size(copyIn(dir.path, "named", 1, settingsWith(false, label)));
        const auto embedded =
            fs::file_size(copyIn(dir.path, "embedded", 1, settingsWith(true, label)));
        EXPECT_GT(embedded, named);
        EXPECT_LE(embedded - named, 64u * 1024);
    }
}

TEST(EmbeddedFont, AFontFileThatCannotBeReadIsNamedWithItsPackage) {
    TempDir dir;
    writeBytes(dir.path / "broken.ttf", "not a font at all");
    for (const fs::path& file : {dir.path / "missing.ttf", dir.path / "broken.ttf"}) {
        SCOPED_TRACE(file.native());
        try {
            EmbeddedFont::load(file.native(), "fonts-example");
            ADD_FAILURE() << "loaded";
        } catch (const CopyError& e) {
            EXPECT_NE(e.reason.find(file.native()), std::string::npos) << e.what();
            EXPECT_NE(e.reason.find("fonts-example"), std::string::npos) << e.what();
        }
    }
}

// The one check of a label against its font: the named font draws what UniJIS-UTF16-H maps into
// Adobe-Japan1, the embedded one what it has glyphs for. Each character is named once.
TEST(LabelFont, TellsWhichCharactersItCannotDraw) {
    const auto ipaex = EmbeddedFont::load(kLabelFontFile, kLabelFontPackage);
    struct Case {
        const char* meaning;
        const char* text;
        const char* not_named;     // not drawn by HeiseiKakuGo-W5
        const char* not_embedded;  // not drawn by IPAex Gothic
    };
    const Case cases[] = {
        {"the default label", "添付資料-1", "", ""},
        {"full-width digits and an exhibit", "甲第１号証", "", ""},
        {"a rare kanji in neither", "鿦", "鿦", "鿦"},
        {"a kanji of Adobe-Japan1 that IPAex lacks", "𠮷野家", "", "𠮷"},
        {"an emoji", "資料😀", "😀", "😀"},
        {"an Arabic-Indic digit", "٩", "٩", "٩"},
        {"each named once, in order", "٩a😀٩😀", "٩😀", "٩😀"},
    };
    auto utf8 = [](const std::u32string& chars) {
        return toUtf8(std::vector<UChar32>(chars.begin(), chars.end()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(utf8(charactersNotInLabelFont(c.text, nullptr)), c.not_named);
        EXPECT_EQ(utf8(charactersNotInLabelFont(c.text, ipaex.get())), c.not_embedded);
    }
}

// A run refuses such a label before it reads or writes anything, naming the characters as the
// window shows a field that does not convert.
TEST(LabelFont, ARunRefusesALabelItsFontCannotDrawBeforeTouchingTheFolder) {
    struct Case {
        const char* label;
        bool embed;
        const char* says;
    };
    const Case cases[] = {
        {"資料٩😀", false,
         "「文字列の挿入」の挿入する文字列「資料٩😀」の「٩」(U+0669)、「😀」(U+1F600)はフォント "
         "HeiseiKakuGo-W5 にないため描けません."},
        {"𠮷野家", true,
         "「文字列の挿入」の挿入する文字列「𠮷野家」の「𠮷」(U+20BB7)はフォント IPAexGothic "
         "にないため描けません."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1);
        FormValues form;
        form.Val1 = true;
        form.EditBox1 = c.label;
        form.options.embed_fonts = c.embed;
        ChangeDir in(dir.path);
        std::ostringstream out;
        try {
            run(form, out);
            ADD_FAILURE() << "the run went ahead";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), c.says);
        }
        EXPECT_EQ(out.str(), "") << "no file was read";
        EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"a.pdf"}));
        // Page numbers alone draw no label, whatever it holds.
        form.Val1 = false;
        run(form, out);
        EXPECT_TRUE(fs::exists(dir.path / "a_pg.pdf"));
    }
}

}  // namespace
}  // namespace morvane
