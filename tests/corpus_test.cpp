// Real-world sources: every corpus file is either copied whole or refused with a clear message,
// and a copied page looks like its source page in a viewer, anchored at the lower-left corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <regex>
#include <set>
#include <sstream>

#include "stamping/copy/stamped_copy.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// Renders at 36 dpi (one pixel = 2 pt): enough to see a misplaced or turned page, small enough
// to keep the suite quick.
constexpr double kDpi = 36;

// The tolerance: only anti-aliasing noise. Mean difference at most 4 of 255 levels (a dense scan
// placed at a fraction of a pixel reaches 3), at most 2% of the ink pixels off by more than 64
// levels after the one-pixel shift allowance, and nothing drawn on the copy beyond the source
// page's visible size.
void expectLooksAlike(const fs::path& source, int page, double user_unit, const fs::path& copy,
                      const fs::path& scratch, bool expect_ink = true,
                      Renderer draw = Renderer::Poppler) {
    // poppler ignores /UserUnit, so the source is drawn at the scale of a viewer that honours it.
    const Gray s = render(source, page, kDpi * user_unit, scratch, draw);
    const Gray c = render(copy, page, kDpi, scratch, draw);
    const Difference d = compare(s, c);
    SCOPED_TRACE(nameOf(draw) + ", page " + std::to_string(page) + ": source " +
                 std::to_string(s.width) + "x" + std::to_string(s.height) + " px, copy " +
                 std::to_string(c.width) + "x" + std::to_string(c.height) + " px");
    EXPECT_LE(d.mean, 4.0) << "the copy's page differs from what a viewer shows of the source";
    EXPECT_LE(d.ink_mismatch, 0.02) << "content moved, turned or missing on the copy";
    EXPECT_EQ(d.marks_outside, 0) << "the copy shows content beyond the source's visible box";
    if (expect_ink) {
        EXPECT_GT(d.ink, 50) << "nothing to compare: the source page looks blank";
    }
}

// A page whose visible box holds asymmetric black bars and a word over a light-gray field that
// fills the whole MediaBox, so a turn, a shift or a missing clip all show. page_keys are merged
// into the page, pages_keys into the page tree's root (inherited values); inherit_boxes puts the
// MediaBox and CropBox there too.
void writeMarkedPdf(const fs::path& file, const std::string& media, const std::string& crop,
                    const std::string& page_keys, std::string pages_keys, bool inherit_boxes) {
    QPDF pdf;
    pdf.emptyPDF();
    const auto crop_box =
        QPDFObjectHandle::parse(crop.empty() ? media : crop).getArrayAsRectangle();
    const auto media_box = QPDFObjectHandle::parse(media).getArrayAsRectangle();
    auto num = [](double v) { return std::to_string(v); };
    const double x0 = crop_box.llx, y0 = crop_box.lly, y1 = crop_box.ury;
    const std::string content =
        "0.85 g " + num(media_box.llx) + " " + num(media_box.lly) + " " +
        num(media_box.urx - media_box.llx) + " " + num(media_box.ury - media_box.lly) + " re f\n" +
        "0 g " + num(x0 + 10) + " " + num(y0 + 10) + " 80 24 re f\n" +   // wide bar, lower left
        num(x0 + 10) + " " + num(y1 - 90) + " 24 80 re f\n" +            // tall bar, upper left
        num(crop_box.urx - 50) + " " + num(y0 + 10) + " 40 40 re f\n" +  // square, lower right
        "BT /F1 28 Tf " + num(x0 + 50) + " " + num(y0 + 120) + " Td (Fidelity) Tj ET\n";
    const std::string boxes = "/MediaBox " + media + (crop.empty() ? "" : " /CropBox " + crop);
    if (inherit_boxes) pages_keys = "<< " + boxes + " >>";
    auto page = QPDFObjectHandle::parse("<< /Type /Page " + (inherit_boxes ? "" : boxes) + " " +
                                        page_keys + " >>");
    page.replaceKey("/Resources",
                    QPDFObjectHandle::parse("<< /Font << /F1 << /Type /Font /Subtype /Type1 "
                                            "/BaseFont /Helvetica >> >> >>"));
    page.replaceKey("/Contents", pdf.newStream(content));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    if (!pages_keys.empty()) {
        auto tree = pdf.getRoot().getKey("/Pages");
        for (auto& [key, value] : QPDFObjectHandle::parse(pages_keys).getDictAsMap())
            tree.replaceKey(key, value);
    }
    QPDFWriter writer(pdf, file.c_str());
    writer.setStaticID(true);
    writer.write();
}

struct FixtureCase {
    const char* meaning;
    std::string media, crop, page_keys, pages_keys;
    double user_unit;
    bool inherit_boxes = false;
};

TEST(Fidelity, GeneratedPagesLookAsAViewerShowsThem) {
    const std::string media = "[100 200 500 700]", crop = "[150 250 450 650]";
    const FixtureCase cases[] = {
        {"offset MediaBox and CropBox", media, crop, "", "", 1},
        {"rotated 90", media, crop, "/Rotate 90", "", 1},
        {"rotated 180", media, crop, "/Rotate 180", "", 1},
        {"rotated 270", media, crop, "/Rotate 270", "", 1},
        {"rotated -90, the same as 270", media, crop, "/Rotate -90", "", 1},
        {"rotation 90 inherited from the page tree", media, crop, "", "<< /Rotate 90 >>", 1},
        {"CropBox and MediaBox inherited", media, crop, "", "", 1, true},
        {"CropBox reaching beyond the MediaBox", "[0 0 400 500]", "[-100 -100 300 800]", "", "", 1},
        {"UserUnit 2", "[0 0 280 400]", "", "/UserUnit 2", "", 2},
        {"larger than A4, rotated 90", "[0 0 1000 700]", "", "/Rotate 90", "", 1},
        {"larger than A4, rotated 270 with an offset CropBox", "[0 0 1200 900]",
         "[100 50 1150 880]", "/Rotate 270", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeMarkedPdf(dir.path / "a.pdf", c.media, c.crop, c.page_keys, c.pages_keys,
                       c.inherit_boxes);
        stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), stampOffPage(),
                    StampMode::PageNumbers);
        expectLooksAlike(dir.path / "a.pdf", 1, c.user_unit, dir.path / "a_pg.pdf", dir.path);
    }
}

TEST(Fidelity, RealWorldPagesLookAsAViewerShowsThem) {
    const fs::path corpus = corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
    struct CorpusCase {
        const char* file;
        std::vector<int> pages;
        double user_unit;
        bool has_ink;  // some pages show nothing in the compared region
    };
    const CorpusCase cases[] = {
        {"pdfcpu_blank-scan.pdf", {1}, 1, false},                // rotate 270, a blank scan
        {"pdfjs_issue6019.pdf", {1}, 1, true},                   // rotate 90, tiny
        {"pdfjs_issue14497.pdf", {1}, 1, true},                  // rotate 90, huge
        {"pdfcpu_hl1396.pdf", {1, 2, 3}, 1, true},               // rotate 180 and 270 with CropBox
        {"qpdf_copy-foreign-objects-in.pdf", {1, 2}, 1, false},  // inherited rotate 180
        {"pdfcpu_grid_example.pdf", {1}, 1, true},       // offset CropBox in an offset MediaBox
        {"pdfjs_issue1350.pdf", {1, 2, 3}, 1, true},     // offset MediaBox, mixed sizes
        {"pdfjs_bug1947248_forms.pdf", {1}, 3, false},   // UserUnit 3
        {"pdfjs_prefilled_f1040.pdf", {1, 2}, 1, true},  // filled form, several streams
        {"pdfjs_bug1669099.pdf", {1}, 1, true},          // form asking for appearances
        {"pdfjs_issue9972-1.pdf", {1}, 1, true},         // owner-locked form
        {"pdfjs_sechandler.pdf", {1}, 1, false},         // owner-locked, Acrobat
        {"pypdf_annotated_pdf.pdf", {1}, 1, true},       // comments with appearances
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path copy = dir.path / "copy.pdf";
        stampedCopy((corpus / c.file).native(), copy.native(), stampOffPage(),
                    StampMode::PageNumbers);
        for (int page : c.pages)
            expectLooksAlike(corpus / c.file, page, c.user_unit, copy, dir.path, c.has_ink);
    }
}

// The page count qpdf finds by walking the page tree (its /Count may claim otherwise), or -1
// when qpdf cannot read the file.
int walkedPageCount(const fs::path& pdf) {
    const auto result = runCommand("qpdf --json=2 --json-key=pages " + shellQuoted(pdf));
    if (result.status != 0 && result.status != 3) return -1;
    int n = 0;
    for (size_t at = 0; (at = result.output.find("\"pageposfrom1\"", at)) != std::string::npos;
         ++at)
        ++n;
    return n;
}

bool needsPassword(const fs::path& pdf) {
    return runCommand("qpdf --requires-password " + shellQuoted(pdf)).status == 0;
}

// The page objects qpdf finds in the file, whether or not a page tree reaches them.
int pageObjectCount(const fs::path& pdf) {
    const auto result = runCommand("qpdf --json=2 --json-key=qpdf " + shellQuoted(pdf));
    int n = 0;
    for (size_t at = 0; (at = result.output.find("\"/Type\": \"/Page\"", at)) != std::string::npos;
         ++at)
        ++n;
    return n;
}

// The page count poppler reports, or -1 when it cannot open the file.
int popplerPageCount(const fs::path& pdf) {
    const auto result = runCommand("pdfinfo " + shellQuoted(pdf), 30);
    const auto at = result.output.find("\nPages:");
    if (result.status != 0 || at == std::string::npos) return -1;
    return std::atoi(result.output.c_str() + at + 7);
}

// The pages a copy should have: those of the page tree; where qpdf finds no tree, the page
// objects in the file; where qpdf cannot read the file, those poppler shows. At least one.
int expectedPages(const fs::path& source, int walked) {
    const int n = walked > 0    ? walked
                  : walked == 0 ? pageObjectCount(source)
                                : popplerPageCount(source);
    return std::max(n, 1);
}

TEST(Corpus, EveryFileIsCopiedWholeOrRefusedClearly) {
    const fs::path corpus = corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
    int copied = 0;
    std::map<std::string, std::string> refused;
    for (const auto& source : filesIn(corpus)) {
        if (source.extension() != ".pdf") continue;
        SCOPED_TRACE(source.filename().native());
        TempDir dir;
        const fs::path output = dir.path / "copy.pdf";
        const int walked = walkedPageCount(source);
        try {
            stampedCopy(source.native(), output.native(), stampOffPage(), StampMode::PageNumbers);
        } catch (const CopyError& e) {
            const std::string message = e.what();
            refused[source.filename().native()] = message;
            EXPECT_EQ(message.rfind(source.native() + ": ", 0), 0u) << message;
            EXPECT_EQ(message.find(source.filename().native(), source.native().size()),
                      std::string::npos)
                << "the file is named once: " << message;
            const std::string rest = message.substr(source.native().size() + 2),
                              reason = rest.substr(0, rest.find(" ("));
            EXPECT_TRUE(std::any_of(reason.begin(), reason.end(),
                                    [](unsigned char ch) { return ch >= 0x80; }))
                << "a reason in Japanese follows the name: " << message;
            EXPECT_TRUE(filesIn(dir.path).empty()) << "a failure leaves nothing behind";
            if (needsPassword(source)) {
                EXPECT_NE(message.find("パスワード"), std::string::npos) << message;
            } else if (walked >= 0) {
                EXPECT_FALSE(qpdfCheckClean(source))
                    << "qpdf reads this file without errors, yet it was refused: " << message;
            }
            continue;
        }
        ++copied;
        // Its cross-reference stream marks its objects free; pdf.js and PDFium read it from its
        // objects, as the copy does.
        if (walked < 0 && source.filename() != "pdfjs_issue18986.pdf") {
            EXPECT_GE(popplerPageCount(source), 0)
                << "neither qpdf nor poppler reads this file, yet it was copied";
        }
        EXPECT_EQ(filesIn(dir.path), std::vector<fs::path>{output}) << "no temporary file is left";
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(output, &report)) << report;
        EXPECT_EQ(pageCount(output), expectedPages(source, walked))
            << "one copy page per source page, one blank page for a source without any";
    }
    std::cout << "corpus: " << copied << " copied, " << refused.size() << " refused\n";
    for (const auto& [name, why] : refused)
        std::cout << "  refused " << name << ": " << why << "\n";
    RecordProperty("copied", copied);
    RecordProperty("refused", static_cast<int>(refused.size()));
    EXPECT_GT(copied, 0);
}

// Three pages, each marked its own way (a bar at its own place, its number in large type), so
// that a lost, blank or reordered page shows. Linearized, the first page's objects lead the file
// under the highest object numbers, as in a file optimised for the web.
void writeNumberedPdf(const fs::path& file, bool linearize) {
    QPDF pdf;
    pdf.emptyPDF();
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (int i = 0; i < 3; ++i) {
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 400 600] >>");
        page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Contents", pdf.newStream("0 g " + std::to_string(40 + 110 * i) +
                                                   " 60 60 300 re f BT /F1 60 Tf 60 450 Td (Page " +
                                                   std::to_string(i + 1) + ") Tj ET\n"));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)),
                                            false);
    }
    QPDFWriter writer(pdf, file.c_str());
    writer.setStaticID(true);
    writer.setLinearization(linearize);
    writer.write();
}

// The bytes with every match of pattern overwritten, keeping every offset in the file.
std::string blanked(std::string bytes, const std::string& pattern, char with) {
    const std::regex re(pattern);
    std::string out = bytes;
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), re), end; it != end; ++it)
        out.replace(it->position(), it->length(), it->length(), with);
    return out;
}

struct DamageCase {
    const char* what;
    bool linearize;
    std::function<std::string(const std::string&)> damage;
};

// Files damaged where qpdf's own repair gives up or loses the pages, while their pages are
// intact: the copy shows each of them, in order, as both viewers draw the undamaged file.
TEST(DamagedSource, PagesThatSurviveAreCopiedAsTheyWere) {
    const DamageCase cases[] = {
        {"trailer cut off inside its document ID", false,
         [](const std::string& b) { return b.substr(0, b.rfind("/ID [<") + 10) + "\xff\xfe"; }},
        {"trailer naming no catalog", false,
         [](const std::string& b) { return blanked(b, R"(/Root \d+ 0 R)", ' '); }},
        {"page tree object lost in a linearized file", true,
         [](const std::string& b) {
             return blanked(b, R"(\d+ 0 obj\s*<<[^>]*/Type /Pages[^>]*>>\s*endobj)", '\0');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path intact = dir.path / "intact.pdf", source = dir.path / "a.pdf",
                       copy = dir.path / "a_pg.pdf";
        writeNumberedPdf(intact, c.linearize);
        const std::string damaged = c.damage(contentsOf(intact));
        ASSERT_NE(damaged, contentsOf(intact));
        std::ofstream(source, std::ios::binary) << damaged;
        stampedCopy(source.native(), copy.native(), stampOffPage(), StampMode::PageNumbers);
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
        ASSERT_EQ(pageCount(copy), 3);
        for (int page = 1; page <= 3; ++page)
            for (Renderer draw : {Renderer::Poppler, Renderer::MuPdf})
                expectLooksAlike(intact, page, 1, copy, dir.path, true, draw);
    }
}

// The corpus's damaged files as viewers show them: one whose trailer is broken opens, one whose
// cross-reference stream marks its objects free opens as pdf.js opens it, one whose page tree
// was zeroed keeps the three pages left of its four, the first one first.
TEST(DamagedSource, RealWorldFilesThatViewersOpen) {
    const fs::path corpus = corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
    TempDir dir;
    const fs::path copy = dir.path / "copy.pdf";
    stampedCopy((corpus / "pdfjs_bug1250079.pdf").native(), copy.native(), stampOffPage(),
                StampMode::PageNumbers);
    for (Renderer draw : {Renderer::Poppler, Renderer::MuPdf})
        expectLooksAlike(corpus / "pdfjs_bug1250079.pdf", 1, 1, copy, dir.path, true, draw);

    // What pdf.js shows of this one is its one A4 page, whose content is empty.
    stampedCopy((corpus / "pdfjs_issue18986.pdf").native(), copy.native(),
                toRunSettings(FormValues{}), StampMode::PageNumbers);
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
    const auto numbered = readText(copy);
    ASSERT_EQ(numbered.page_sizes.size(), 1u);
    ASSERT_EQ(numbered.words.size(), 1u);
    EXPECT_EQ(numbered.words[0].text, "1") << "only the page number shows";

    stampedCopy((corpus / "pypdf_unreadablemetadata.pdf").native(), copy.native(), stampOffPage(),
                StampMode::PageNumbers);
    ASSERT_EQ(pageCount(copy), 3);
    std::string first_page;
    for (const auto& w : readText(copy).wordsOnPage(0)) first_page += w.text + " ";
    EXPECT_NE(first_page.find("Series 026"), std::string::npos) << first_page;
}

TEST(StampedCopy, ASourceWithoutPagesGetsOneBlankPage) {
    TempDir dir;
    {
        QPDF pdf;
        pdf.emptyPDF();
        const fs::path empty = dir.path / "empty.pdf";  // the writer keeps the name
        QPDFWriter writer(pdf, empty.c_str());
        writer.write();
    }
    stampedCopy((dir.path / "empty.pdf").native(), (dir.path / "empty_int_pg.pdf").native(),
                toRunSettings(FormValues{}), StampMode::TextAndPageNumbers);
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(dir.path / "empty_int_pg.pdf", &report)) << report;
    const auto layout = readText(dir.path / "empty_int_pg.pdf");
    ASSERT_EQ(layout.page_sizes.size(), 1u) << "viewers refuse documents without pages";
    EXPECT_NEAR(layout.page_sizes[0].first, 595.28, 0.01);
    EXPECT_NEAR(layout.page_sizes[0].second, 841.89, 0.01);
    EXPECT_TRUE(layout.words.empty()) << "no source page, so nothing to number or label";
}

TEST(StampedCopy, PasswordsAreAskedOnlyWhenNeeded) {
    TempDir dir;
    writePdf(dir.path / "plain.pdf", 2);
    auto encrypt = [&](const std::string& user, const char* name) {
        const auto r =
            runCommand("qpdf --encrypt " + user + " owner 256 -- " +
                       shellQuoted(dir.path / "plain.pdf") + " " + shellQuoted(dir.path / name));
        ASSERT_EQ(r.status, 0) << r.output;
    };
    encrypt("''", "locked.pdf");
    encrypt("secret", "protected.pdf");
    stampedCopy((dir.path / "locked.pdf").native(), (dir.path / "locked_pg.pdf").native(),
                toRunSettings(FormValues{}), StampMode::PageNumbers);
    EXPECT_EQ(pageCount(dir.path / "locked_pg.pdf"), 2) << "an owner-locked file reads normally";
    EXPECT_EQ(readText(dir.path / "locked_pg.pdf").wordsOnPage(1).at(0).text, "Page2");
    try {
        stampedCopy((dir.path / "protected.pdf").native(), (dir.path / "protected_pg.pdf").native(),
                    toRunSettings(FormValues{}), StampMode::PageNumbers);
        FAIL() << "a file needing a password was copied";
    } catch (const CopyError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find((dir.path / "protected.pdf").native()), std::string::npos);
        EXPECT_NE(message.find("パスワードで保護されている"), std::string::npos) << message;
    }
    EXPECT_FALSE(fs::exists(dir.path / "protected_pg.pdf"));
}

// A filled text field without an appearance in a form that asks the viewer to build them, a
// visible stamp and a hidden one, on a page turned by 90 degrees.
void writeFormPdf(const fs::path& file) {
    writePdf(file, 1, 595.28, 841.89, "/Rotate 90");
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    auto helv = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    auto field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filledvalue) /F 4"
        " /Rect [100 100 300 130] /DA (/Helv 12 Tf 0 g) >>"));
    auto stamp = [&](const std::string& word, int flags, int y) {
        auto appearance = pdf.newStream("BT /Helv 12 Tf 2 4 Td (" + word + ") Tj ET");
        appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 20]"));
        appearance.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
        appearance.getDict().getKey("/Resources").getKey("/Font").replaceKey("/Helv", helv);
        auto annot = QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Stamp /F " + std::to_string(flags) + " /Rect [100 " +
            std::to_string(y) + " 300 " + std::to_string(y + 20) + "] >>");
        annot.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", appearance}}));
        return pdf.makeIndirectObject(annot);
    };
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({field, stamp("Shownstamp", 4, 200),
                                                           stamp("Hiddenstamp", 2, 300)}));
    auto acroform = QPDFObjectHandle::parse("<< /NeedAppearances true /DA (/Helv 0 Tf 0 g) >>");
    acroform.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
    acroform.replaceKey("/DR", QPDFObjectHandle::parse("<< /Font << >> >>"));
    acroform.getKey("/DR").getKey("/Font").replaceKey("/Helv", helv);
    pdf.getRoot().replaceKey("/AcroForm", acroform);
    rewritePdf(pdf, file);
}

TEST(StampedCopy, FilledFieldsAndVisibleCommentsBecomePartOfThePage) {
    TempDir dir;
    writeFormPdf(dir.path / "form.pdf");
    stampedCopy((dir.path / "form.pdf").native(), (dir.path / "form_pg.pdf").native(),
                stampOffPage(), StampMode::PageNumbers);
    std::set<std::string> words;
    for (const auto& w : readText(dir.path / "form_pg.pdf").words) words.insert(w.text);
    EXPECT_TRUE(words.count("Filledvalue")) << "the filled-in field's value is lost";
    EXPECT_TRUE(words.count("Shownstamp")) << "a visible comment is lost";
    EXPECT_FALSE(words.count("Hiddenstamp")) << "a hidden comment is shown";
    EXPECT_TRUE(words.count("Page1"));
    QPDF copy;
    copy.processFile((dir.path / "form_pg.pdf").c_str());
    EXPECT_FALSE(copy.getRoot().hasKey("/AcroForm"));
    EXPECT_FALSE(
        QPDFPageDocumentHelper(copy).getAllPages().at(0).getObjectHandle().hasKey("/Annots"));
    expectLooksAlike(dir.path / "form.pdf", 1, 1, dir.path / "form_pg.pdf", dir.path);
}

}  // namespace
}  // namespace morvane
