/*
 * Builds small PDFs in temporary folders, stamps them through stampedCopy and reads the copies
 * back to check them. Sources come from writePdf, from raw PDF text, or from local writers that
 * load a file into QPDF, change its objects and write it out again. A copy is then judged by the
 * words and positions a text reader finds, by its qpdf object graph, or by its bytes. Where a test
 * loops over cases inside one folder, each case writes over the files of the case before, so
 * nothing may be read from an earlier copy. Settings are in millimetres from the bottom left,
 * while the reader gives points from the top, so heights are turned round before they are
 * compared.
 */
#include "stamping/copy/stamped_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <sstream>

#include "stamping/bundle/numbering.h"
#include "stamping/copy/page_preview.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// A4 in points. Heights come back measured from the top of the page, so kA4Height minus a value
// gives the distance from the bottom.
constexpr double kA4Width = 595.28, kA4Height = 841.89;

// Settings of an untouched form, returned by value so that a test can change its own. Expectations
// below rest on these values: the label 添付資料-1 at 170 and 280 mm, and the number at 105 and 10 mm
// with pattern "#" starting from 1. Changing a default in the form moves those expectations too.
RunSettings defaults() { return toRunSettings(FormValues{}); }

// In "#/#" the first sign becomes the page's number and the second the total. The number may be
// zero, negative or above the total, and it is printed as it is.
TEST(FooterText, FollowsThePattern) {
    EXPECT_EQ(footerText(7, "#", 12), "7");
    EXPECT_EQ(footerText(7, "#/#", 12), "7/12");
    EXPECT_EQ(footerText(-1, "#", 3), "-1");
    EXPECT_EQ(footerText(0, "#/#", 3), "0/3");
    // The LL suffix makes the sum 64 bits wide; as plain ints, 2147483647 + 5 would overflow
    // before the call. The result passes only if footerText takes and prints a number wider than
    // 32 bits.
    EXPECT_EQ(footerText(2147483647LL + 5, "#", 9), "2147483652") << "start near the limit";
}

// One pattern and first number, tried on a three-page source. A later first number does not raise
// the total: from 5, the pages read 5/3, 6/3 and 7/3.
struct NumberingCase {
    const char* pattern;
    int start_pg;
    // Indexed by page, so it needs one entry for each of the source's three pages.
    std::vector<std::string> shown;
};

// The number is moved to 30 and 15 mm, away from its default place, so a copy that ignored the
// settings would fail on position even with the right text.
TEST(StampedCopy, NumbersEveryPageWhereAReaderFindsIt) {
    const NumberingCase cases[] = {
        {"#", 1, {"1", "2", "3"}},         {"#/#", 1, {"1/3", "2/3", "3/3"}},
        {"#/#", 0, {"0/3", "1/3", "2/3"}}, {"#", -1, {"-1", "0", "1"}},
        {"#/#", 5, {"5/3", "6/3", "7/3"}},
    };
    TempDir dir;
    writePdf(dir.path / "a.pdf", 3);
    for (const auto& c : cases) {
        RunSettings s = defaults();
        s.pg_pattern = c.pattern;
        s.start_pg = c.start_pg;
        s.x2 = 30;
        s.y2 = 15;
        // Leaves the copy beside the source as a_pg.pdf, replacing the one from the case before.
        checkedCopy(dir.path / "a.pdf", s);
        const auto layout = readText(dir.path / "a_pg.pdf");
        ASSERT_EQ(layout.page_sizes.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(c.pattern) + " from " + std::to_string(c.start_pg) +
                         ", page " + std::to_string(i + 1));
            EXPECT_NEAR(layout.page_sizes[i].first, kA4Width, 0.01);
            EXPECT_NEAR(layout.page_sizes[i].second, kA4Height, 0.01);
            const auto words = layout.wordsOnPage(i);
            // Patterns hold no space, so even "1/3" comes back as a single word, and a page has
            // exactly two.
            ASSERT_EQ(words.size(), 2u) << "the source's text and the number";
            EXPECT_EQ(words[0].text, "Page" + std::to_string(i + 1));
            EXPECT_EQ(words[1].text, c.shown[i]);
            EXPECT_NEAR(words[1].xMin, 30 * kPointsPerMm, 0.1);
            // 15 mm is about 42.5 points, so the baseline lies about 799.4 points below the top.
            // The word's box must span that height; its exact top and bottom depend on the font's
            // metrics and are left loose.
            const double baseline_from_top = kA4Height - 15 * kPointsPerMm;
            EXPECT_LT(words[1].yMin, baseline_from_top);
            EXPECT_GT(words[1].yMax, baseline_from_top);
            EXPECT_NEAR(words[1].yMax - words[1].yMin, 14 * 1.0, 3.5) << "about 14 pt high";
        }
    }
}

// The copy's page is A4 whatever the source's size, and the content keeps its place relative to
// the bottom left corner. Both directions are tried, since a source taller than A4 loses its top
// while a shorter one gains empty space above.
TEST(StampedCopy, SourcePagesStayUnmovedAndUnscaled) {
    struct SizeCase {
        const char* meaning;
        double width, height;
    };
    const SizeCase cases[] = {{"smaller than A4", 300, 500}, {"larger than A4", 1000, 1400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1, c.width, c.height);
        stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), defaults(),
                    StampMode::PageNumbers);
        const auto source = readText(dir.path / "a.pdf").wordsOnPage(0);
        const auto copy = readText(dir.path / "a_pg.pdf").wordsOnPage(0);
        ASSERT_FALSE(source.empty());
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(copy[0].text, "Page1");
        // Same distance from the left and from the bottom edge, same size.
        EXPECT_NEAR(copy[0].xMin, source[0].xMin, 0.01);
        // Compares distances from the bottom, because those from the top differ by the change in
        // page height: for the 500-point page, the same text lies 341.89 points further down from
        // the top of its A4 copy.
        EXPECT_NEAR(kA4Height - copy[0].yMax, c.height - source[0].yMax, 0.01);
        EXPECT_NEAR(copy[0].xMax - copy[0].xMin, source[0].xMax - source[0].xMin, 0.01);
    }
}

// What a copy reports of the pages its A4 page cut off.
struct CutOffRecorder : StampingProgress {
    // Keeps the last report only. The optional stays empty when the copy makes no report, which
    // tells silence apart from a report of zero pages.
    void pagesCutOff(long long pages, long long N) override { reported = {pages, N}; }
    std::optional<std::pair<long long, long long>> reported;
};

// Returns the first word whose text matches exactly, or nullptr. The pointer leads into the
// caller's vector, so that vector must be a named variable that outlives it, not the temporary
// that wordsOnPage returns.
const testing::Word* find(const std::vector<testing::Word>& words, const std::string& text) {
    for (const auto& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

// A line of text whose baseline lies y points above the bottom of a page `height` high.
bool onBaseline(const testing::Word& w, double height, double y) {
    // height - y turns a distance from the bottom into one from the top. On A4 with y at 10 mm
    // (28.35 points), the word's box must reach from above 813.54 to below it. The tolerance is
    // thus the height of the word itself.
    return w.yMin < height - y && w.yMax > height - y;
}

// A source page and the size it appears to have. The shown size is expected of the copy only when
// the page size is kept, and cut_off_by_a4 counts only when it is not.
struct PageSizeCase {
    const char* meaning;
    double width, height;
    // PDF text added to the page's dictionary, such as a rotation or a crop box; "" adds nothing.
    const char* extra_page_keys;
    double shown_width, shown_height;  // what a viewer shows of the source page, upright
    bool cut_off_by_a4;
};

// Without the option a copy's page is A4 and a page that shows more is counted; with it, each
// page keeps the size a viewer shows, and the label stays 40 mm from the right edge and 17 mm
// below the top, the number centred 10 mm above the bottom.
TEST(StampedCopy, PagesLargerThanA4AreCountedOrKeepTheirSize) {
    // What decides is the page as shown, not its media box. /Rotate 90 turns 841.89 x 595.28 into
    // an upright A4, and the crop box [100 100 500 700] leaves 400 x 600 of an A3 page, so neither
    // is cut off. The last case is 0.1 points over A4 both ways and must still count as fitting,
    // so the comparison needs some slack.
    const PageSizeCase cases[] = {
        {"A4", kA4Width, kA4Height, "", kA4Width, kA4Height, false},
        {"A3 landscape", 1190.55, 841.89, "", 1190.55, 841.89, true},
        {"A4 landscape", 841.89, 595.28, "", 841.89, 595.28, true},
        {"A4 landscape turned upright", 841.89, 595.28, "/Rotate 90", 595.28, 841.89, false},
        {"A3 cropped to less than A4", 841.89, 1190.55, "/CropBox [100 100 500 700]", 400, 600,
         false},
        {"A4 at 0.1 points more, as rounded numbers give", 595.38, 841.99, "", 595.38, 841.99,
         false},
    };
    for (const auto& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.meaning) + (keep ? ", its size kept" : ", on A4"));
            TempDir dir;
            writePdf(dir.path / "a.pdf", 1, c.width, c.height, c.extra_page_keys);
            RunSettings s = defaults();
            s.options.keep_page_size = keep;
            CutOffRecorder recorder;
            // The recorder is handed in as the copy's progress, so a fresh one is made for each
            // pass; otherwise a report from an earlier case would still be there.
            stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_int_pg.pdf").native(), s,
                        StampMode::TextAndPageNumbers, recorder);
            std::string report;
            EXPECT_TRUE(qpdfCheckClean(dir.path / "a_int_pg.pdf", &report)) << report;
            if (!keep && c.cut_off_by_a4) {
                // The source has one page, so a cut-off page gives 1 and 1. The LL suffixes give
                // the pair the same element types as the recorded one.
                EXPECT_EQ(recorder.reported, std::make_pair(1LL, 1LL));
            } else {
                EXPECT_FALSE(recorder.reported) << "a page reported cut off";
            }
            const auto layout = readText(dir.path / "a_int_pg.pdf");
            // The size expected of the copy's page, and the base for both stamps' places below.
            const double W = keep ? c.shown_width : kA4Width, H = keep ? c.shown_height : kA4Height;
            EXPECT_NEAR(layout.page_sizes.at(0).first, W, 0.01);
            EXPECT_NEAR(layout.page_sizes.at(0).second, H, 0.01);
            const auto words = layout.wordsOnPage(0);
            const auto* label = find(words, "添付資料-1");
            const auto* number = find(words, "1");
            ASSERT_TRUE(label && number);
            // The default x of 170 mm is 40 mm short of A4's 210, and the default y of 280 mm is
            // 17 mm short of 297. With A3 landscape kept, the label therefore starts at 1190.55 -
            // 113.39 = 1077.16 points.
            EXPECT_NEAR(W - label->xMin, 40 * kPointsPerMm, 0.1) << "from the right edge";
            EXPECT_TRUE(onBaseline(*label, H, H - 17 * kPointsPerMm)) << "17 mm below the top";
            // The default 105 mm is half of A4's width, so the number's left edge, not its middle,
            // stands on the centre line of whatever page it lands on.
            EXPECT_NEAR(number->xMin, W / 2, 0.1) << "from the centre";
            EXPECT_TRUE(onBaseline(*number, H, 10 * kPointsPerMm)) << "10 mm above the bottom";
        }
    }
}

// A label position in millimetres as set for A4, with the reference expected for each axis. The
// axes are decided apart, so a label could keep to the left edge and to the centre of the height.
struct ThirdsCase {
    const char* meaning;
    int x1, y1;
    enum From { Low, Centre, High } from_x, from_y;  // the edge or centre the label keeps to
};

// On a page of 1000 x 1200 points, larger than A4 both ways, a label keeps its distance from
// the edge or the centre whose third of A4 it stands in.
TEST(StampedCopy, AStampKeepsToTheEdgeOrCentreOfItsThirdOfA4) {
    // The thirds of 210 x 297 mm begin at 70 and 140 mm across and at 99 and 198 mm up. The cases
    // stand on both sides of the first boundary, 69 and 98 against 70 and 99, and exactly on the
    // second. A boundary belongs to the third that it opens.
    const ThirdsCase cases[] = {
        {"left and bottom thirds: the left and bottom edges", 20, 20, ThirdsCase::Low,
         ThirdsCase::Low},
        {"the last millimetres of the first thirds", 69, 98, ThirdsCase::Low, ThirdsCase::Low},
        {"the middle thirds, from their first millimetre: the centre", 70, 99, ThirdsCase::Centre,
         ThirdsCase::Centre},
        {"the middle of A4", 105, 148, ThirdsCase::Centre, ThirdsCase::Centre},
        {"the last thirds: the right and top edges", 140, 198, ThirdsCase::High, ThirdsCase::High},
        {"the default place", 170, 280, ThirdsCase::High, ThirdsCase::High},
    };
    const double W = 1000, H = 1200;
    // Gives the expected place in points on the larger page. Across a width of 1000: 20 mm from
    // the low edge stays at 56.69; 70 mm lies 99.21 left of A4's centre, so it goes to 500 - 99.21
    // = 400.79; 140 mm lies 198.43 from A4's right edge, so it goes to 801.57.
    auto placed = [](int mm, ThirdsCase::From from, double a4, double page) {
        const double at = mm * kPointsPerMm;
        switch (from) {
            case ThirdsCase::Low:
                return at;
            case ThirdsCase::Centre:
                return page / 2 - (a4 / 2 - at);
            case ThirdsCase::High:
                return page - (a4 - at);
        }
        // The switch returns for each of the three values; this gives the lambda a result on every
        // path, since an enum can hold others.
        return at;
    };
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1, W, H);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        RunSettings s = defaults();
        s.options.keep_page_size = true;
        s.insert_text = "Mark";
        s.x1 = c.x1;
        s.y1 = c.y1;
        stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_int.pdf").native(), s,
                    StampMode::Text);
        const auto words = readText(dir.path / "a_int.pdf").wordsOnPage(0);
        const auto* label = find(words, "Mark");
        ASSERT_NE(label, nullptr);
        EXPECT_NEAR(label->xMin, placed(c.x1, c.from_x, kA4Width, W), 0.1);
        EXPECT_TRUE(onBaseline(*label, H, placed(c.y1, c.from_y, kA4Height, H)))
            << label->yMin << " .. " << label->yMax;
    }
}

// Numbers beyond what a double holds in a page's boxes or unit: a valid copy or a clear error,
// never "inf" written into the copy.
TEST(StampedCopy, AbsurdPageGeometryGivesAValidCopyOrAClearError) {
    // The decimal part makes these PDF real numbers rather than integers.
    const std::string huge = "1" + std::string(400, '0') + ".5";   // beyond a double
    const std::string large = "1" + std::string(300, '0') + ".5";  // a double, but not squared
    // Used in the last case both as the unit and as the box's sides. Each number is finite alone,
    // but a side scaled by its unit would be 1e300 x 1e300, far past a double's limit of about
    // 1.8e308, and would turn into infinity.
    const std::string cases[] = {
        "/CropBox [0 0 " + huge + " 500]",
        "/UserUnit " + huge,
        "/UserUnit " + large + " /CropBox [0 0 " + large + " " + large + "]",
    };
    for (const auto& keys : cases) {
        SCOPED_TRACE(keys);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1, 595.28, 841.89, keys);
        try {
            stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), defaults(),
                        StampMode::PageNumbers);
        } catch (const CopyError& e) {
            // Only a CopyError counts as a clear refusal, and it must leave no output; another
            // type of exception fails the test. The checks after the catch are for copies that
            // were made.
            EXPECT_FALSE(fs::exists(dir.path / "a_pg.pdf")) << e.what();
            continue;
        }
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(dir.path / "a_pg.pdf", &report)) << report;
        // Searches the bytes of the whole file. The match is case-sensitive, so the trailer's
        // /Info key does not set it off.
        EXPECT_EQ(contentsOf(dir.path / "a_pg.pdf").find("inf"), std::string::npos);
    }
}

// The copy draws its stamps where it is told; a run measures them first and refuses settings that
// would put one off a page before it writes anything (stamp_fit_test.cpp).
TEST(StampedCopy, StampOffThePageIsNoFailure) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    RunSettings s = defaults();
    // 5000 mm is far beyond A4's 210 mm width, and -300 mm lies below the bottom edge. The copy
    // must still be a valid file with its one page, and nothing is asked about where the number
    // went.
    s.x2 = 5000;
    s.y2 = -300;
    stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), s,
                StampMode::PageNumbers);
    EXPECT_TRUE(qpdfCheckClean(dir.path / "a_pg.pdf"));
    EXPECT_EQ(pageCount(dir.path / "a_pg.pdf"), 1);
}

// A source with an outline, a link that names its page, and document information.
void writeRichPdf(const fs::path& file) {
    writePdf(file, 2);
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    auto link = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /A << /S /URI /URI (http://x) >> >>"));
    // The link's reference back to its page is a trap: a copy that followed /P without mapping it
    // would bring the source's page 1 along as an extra object.
    link.replaceKey("/P", pages[0].getObjectHandle());
    pages[0].getObjectHandle().replaceKey("/Annots", QPDFObjectHandle::newArray({link}));
    auto outline = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Chapter) >>"));
    // A destination names its page by reference, so the copy has to point it at its own second
    // page. It is the second page, not the first, so that a mapping that sends everything to page
    // 1 is caught.
    outline.replaceKey("/Dest", QPDFObjectHandle::newArray({pages[1].getObjectHandle(),
                                                            QPDFObjectHandle::newName("/Fit")}));
    auto outlines =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
    // With a single entry, the first and the last are the same object, and the entry points back
    // to the outline root.
    outlines.replaceKey("/First", outline);
    outlines.replaceKey("/Last", outline);
    outline.replaceKey("/Parent", outlines);
    pdf.getRoot().replaceKey("/Outlines", outlines);
    pdf.getTrailer().replaceKey(
        "/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Secret title) >>")));
    rewritePdf(pdf, file);
}

// Links, outline and title lead to the copy's own pages: none of the source's comes along.
TEST(StampedCopy, KeepsLinksOutlineAndTitleButNoSourcePage) {
    TempDir dir;
    writeRichPdf(dir.path / "a.pdf");
    stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), defaults(),
                StampMode::PageNumbers);
    QPDF copy;
    copy.processFile((dir.path / "a_pg.pdf").c_str());
    auto pages = QPDFPageDocumentHelper(copy).getAllPages();
    // Compares object numbers, so the destination must be the very object that is the copy's
    // second page, not merely a page that looks the same.
    EXPECT_EQ(copy.getRoot()
                  .getKey("/Outlines")
                  .getKey("/First")
                  .getKey("/Dest")
                  .getArrayItem(0)
                  .getObjGen(),
              pages[1].getObjectHandle().getObjGen());
    // The source has no form fields, and the copy must not gain an empty form dictionary.
    EXPECT_FALSE(copy.getRoot().hasKey("/AcroForm"));
    EXPECT_EQ(copy.getTrailer().getKey("/Info").getKey("/Title").getStringValue(), "Secret title");
    EXPECT_EQ(pages[0].getAnnotations("/Link").size(), 1u);
    EXPECT_FALSE(pages[1].getObjectHandle().hasKey("/Annots"));
    int page_objects = 0;
    // Goes through the whole object table, not just the page tree, so a source page dragged in
    // through /P or /Dest would be counted even though no reader shows it.
    for (auto& object : copy.getAllObjects())
        if (object.isDictionaryOfType("/Page")) ++page_objects;
    EXPECT_EQ(page_objects, 2);
}

TEST(StampedCopy, PassesContentThroughAndWritesSharedObjectsOnce) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 4);  // four pages sharing one Helvetica font object
    stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), defaults(),
                StampMode::PageNumbers);
    QPDF source, copy;
    source.processFile((dir.path / "a.pdf").c_str());
    copy.processFile((dir.path / "a_pg.pdf").c_str());
    auto source_pages = QPDFPageDocumentHelper(source).getAllPages();
    auto copy_pages = QPDFPageDocumentHelper(copy).getAllPages();
    ASSERT_EQ(copy_pages.size(), 4u);
    std::set<QPDFObjGen> fonts;
    for (size_t i = 0; i < 4; ++i) {
        // In the copy, a page's content becomes a form that the page draws; copiedForm fetches the
        // one for the page at this index, counted from zero.
        auto form = copiedForm(copy, i);
        ASSERT_TRUE(form.isStream());
        // Raw data is the stream as stored, before any filter is undone. Comparing it shows that
        // the content was not decoded and compressed again, which equal decoded text would hide.
        const auto raw_copy = form.getRawStreamData();
        const auto raw_source =
            source_pages[i].getObjectHandle().getKey("/Contents").getRawStreamData();
        EXPECT_EQ(
            std::string(reinterpret_cast<char*>(raw_copy->getBuffer()), raw_copy->getSize()),
            std::string(reinterpret_cast<char*>(raw_source->getBuffer()), raw_source->getSize()))
            << "the page's content bytes are passed through untouched";
        // Collects the identity of the font that each page's form refers to. A font copied once
        // per page would leave four entries in the set instead of one.
        fonts.insert(form.getDict().getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen());
    }
    EXPECT_EQ(fonts.size(), 1u) << "the shared font is written once";
}

// A copy lets go of a page's content once its last form is written. One stream here is the
// content of pages 1 and 2 and, with the keys of a form, drawn by page 3 as an image would be:
// page 3 still finds it whole after it was let go.
TEST(StampedCopy, AContentDrawnAgainLaterIsCopiedWhole) {
    TempDir dir;
    const std::string square = "0 0 1 rg 10 10 50 50 re f";
    // Objects are numbered from 1 in the order listed. /Kids puts object 5 before object 4, so
    // pages 1 and 2 are objects 3 and 5, both with stream 6 as content, and page 3 is object 4.
    // Page 3's own content, stream 7, draws stream 6 through the name /Fm, after both earlier
    // pages are done with it.
    writeBytes(dir.path / "a.pdf",
               rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R 5 0 R 4 0 R] /Count 3"
                       " /MediaBox [0 0 595 842] >>",
                       "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
                       "<< /Type /Page /Parent 2 0 R /Contents 7 0 R"
                       " /Resources << /XObject << /Fm 6 0 R >> >> >>",
                       "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
                       pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 595 842]", square),
                       pdfStream("", "q /Fm Do Q")}));
    const auto copy_file = checkedCopy(dir.path / "a.pdf", defaults());
    QPDF copy;
    copy.processFile(copy_file.c_str());
    // Size of the decoded data, so it does not matter whether the copy stores the stream
    // compressed. Something that is no stream gives 0, which then fails against the square's 25
    // bytes instead of throwing.
    auto data = [](QPDFObjectHandle stream) {
        return stream.isStream() ? stream.getStreamData(qpdf_dl_generalized)->getSize() : 0;
    };
    EXPECT_EQ(data(copiedForm(copy, 0)), square.size());
    EXPECT_EQ(data(copiedForm(copy, 1)), square.size());
    auto drawn =
        copiedForm(copy, 2).getDict().getKey("/Resources").getKey("/XObject").getKey("/Fm");
    EXPECT_EQ(data(drawn), square.size()) << "page 3 draws the square pages 1 and 2 let go of";
}

// Gives a page its content in two streams, drawing "Left" and "Right".
void splitContent(QPDF& pdf, QPDFObjectHandle page) {
    // The page's resources must already name a font /F1. The streams lie at the same height, 72
    // and 300 points across, so a reader finds two separate words. Neither ends in a line end, so
    // a plain joining would run the operators together as "ETBT".
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(
                                     {pdf.newStream("BT /F1 12 Tf 72 400 Td (Left) Tj ET"),
                                      pdf.newStream("BT /F1 12 Tf 300 400 Td (Right) Tj ET")}));
}

bool hasObjectStreams(QPDF& pdf) {
    // In a cross-reference table, an entry of type 2 is an object stored inside an object stream,
    // so a single one is enough. The file must have been loaded first.
    for (const auto& [og, entry] : pdf.getXRefTable())
        if (entry.getType() == 2) return true;
    return false;
}

// A source's layout and the layout expected of its copy. The copy follows the source in packing
// objects or not, while its version may have to rise above the source's.
struct FileLayoutCase {
    const char* what;
    const char* source_version;  // forced on the source's header, or "" for the writer's own
    bool source_object_streams;
    bool two_content_streams;     // the first page's content comes in two streams
    const char* catalog_version;  // PDF text of the source catalog's /Version, or ""
    StampMode mode;
    bool copy_object_streams;
    const char* copy_version;
};

TEST(StampedCopy, KeepsTheSourcesObjectStreamsAndAtLeastItsVersion) {
    // In these cases the expected version is the highest of the source's header, its catalog's
    // /Version if that is a real one, and what the copy's own parts need. A 1.3 file with a label
    // gives 1.5, one declaring 1.7 stays at 1.7, and /9.9 is ignored, leaving 1.3. Object streams
    // need 1.5 as well.
    const FileLayoutCase cases[] = {
        {"plain 1.3 file", "", false, false, "", StampMode::PageNumbers, false, "1.3"},
        {"the label's encoding needs 1.5", "", false, false, "", StampMode::Text, false, "1.5"},
        {"object streams are kept packed", "", true, false, "", StampMode::PageNumbers, true,
         "1.5"},
        {"an updated file's catalog declares 1.7", "", false, false, "/1.7",
         StampMode::TextAndPageNumbers, false, "1.7"},
        {"a catalog version that does not exist", "", false, false, "/9.9", StampMode::PageNumbers,
         false, "1.3"},
        {"a concatenated form is Flate-compressed, which needs 1.2", "1.0", false, true, "",
         StampMode::PageNumbers, false, "1.2"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writePdf(dir.path / "a.pdf", 2);
        QPDF source;
        source.processFile((dir.path / "a.pdf").c_str());
        if (*c.catalog_version)
            source.getRoot().replaceKey("/Version", QPDFObjectHandle::parse(c.catalog_version));
        if (c.two_content_streams)
            splitContent(source, QPDFPageDocumentHelper(source).getAllPages()[0].getObjectHandle());
        {
            const fs::path rewritten = dir.path / "b.pdf";  // the writer keeps the name's pointer
            QPDFWriter writer(source, rewritten.c_str());
            writer.setObjectStreamMode(c.source_object_streams ? qpdf_o_generate : qpdf_o_disable);
            // Left to itself the writer gives 1.3, as the first case shows, so the 1.0 source can
            // only be had by forcing the header.
            if (*c.source_version) writer.forcePDFVersion(c.source_version);
            writer.write();
        }
        stampedCopy((dir.path / "b.pdf").native(), (dir.path / "b_pg.pdf").native(), defaults(),
                    c.mode);
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(dir.path / "b_pg.pdf", &report)) << report;
        QPDF copy;
        copy.processFile((dir.path / "b_pg.pdf").c_str());
        EXPECT_EQ(hasObjectStreams(copy), c.copy_object_streams);
        // This reads the header of the copy. A version that the source declares only in its
        // catalog must therefore reach the copy's header.
        EXPECT_EQ(copy.getPDFVersion(), c.copy_version);
        EXPECT_EQ(pageCount(dir.path / "b_pg.pdf"), 2);
    }
}

// Strict validators want an end of line before every "endstream": the copy's own streams (the
// label, the number, a concatenated form) and the source's passed through.
TEST(StampedCopy, EveryStreamEndsInALineEndBeforeEndstream) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 2);
    QPDF source;
    source.processFile((dir.path / "a.pdf").c_str());
    // Gives page 1 two content streams, so the copy has to write a joined form of its own, while
    // page 2's single stream is passed through.
    splitContent(source, QPDFPageDocumentHelper(source).getAllPages()[0].getObjectHandle());
    rewritePdf(source, dir.path / "a.pdf");
    // Embedded fonts bring streams of their own: the font programs and the label's /ToUnicode.
    for (const bool embed : {false, true})
        for (const auto mode :
             {StampMode::Text, StampMode::PageNumbers, StampMode::TextAndPageNumbers}) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + (embed ? ", fonts embedded" : ""));
            RunSettings settings = defaults();
            settings.options.embed_fonts = embed;
            stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_copy.pdf").native(), settings,
                        mode);
            const std::string bytes = contentsOf(dir.path / "a_copy.pdf");
            int streams = 0;
            // Each search starts one byte past the last hit, and the loop's step also counts it.
            // The byte before a hit exists, as a PDF opens with its header. On failure, the 21
            // characters shown are the 12 before the keyword and its own 9.
            for (size_t at = bytes.find("endstream"); at != std::string::npos;
                 at = bytes.find("endstream", at + 1), ++streams)
                EXPECT_TRUE(bytes[at - 1] == '\n' || bytes[at - 1] == '\r')
                    << "stream ending \"" << bytes.substr(at - 12, 21) << "\"";
            // Guards the loop above: had it found no "endstream" at all, its checks would pass
            // without testing anything. The counts are lower limits that hold in all three modes.
            EXPECT_GE(streams, embed ? 4 : 3);
            std::string report;
            EXPECT_TRUE(qpdfCheckClean(dir.path / "a_copy.pdf", &report)) << report;
        }
}

// Three pages whose forms cannot simply be their one content stream: page 1 draws "Left" and
// "Right" from two streams, page 2 has a comment whose appearance shows "Note", and page 3
// takes its font from the page tree. Its trailer has no /Size.
void writeAwkwardPdf(const fs::path& file) {
    writePdf(file, 3);
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    splitContent(pdf, pages[0].getObjectHandle());
    auto appearance = pdf.newStream("BT /F1 12 Tf 0 0 Td (Note) Tj ET");
    appearance.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 20]"));
    // A copy of the dictionary gives the appearance resources of its own, while its entries still
    // lead to the same font. Without them "Note" would have no /F1 to be drawn in.
    appearance.getDict().replaceKey("/Resources",
                                    pages[1].getObjectHandle().getKey("/Resources").shallowCopy());
    // The rectangle measures 100 x 20 points, the same as the appearance's /BBox, so the text is
    // moved into place without being scaled.
    auto note = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /FreeText /Rect [72 600 172 620] /F 4 /DA () >>"));
    note.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", appearance}}));
    note.replaceKey("/P", pages[1].getObjectHandle());
    pages[1].getObjectHandle().replaceKey("/Annots", QPDFObjectHandle::newArray({note}));
    auto tree = pdf.getRoot().getKey("/Pages");
    // The resources must be put on the page tree before they are taken off page 3, where they are
    // read from. Pages 1 and 2 keep their own entries, which come before inherited ones, so page 3
    // alone depends on the tree.
    tree.replaceKey("/Resources", pages[2].getObjectHandle().getKey("/Resources"));
    pages[2].getObjectHandle().removeKey("/Resources");
    pdf.getTrailer().removeKey("/Size");
    rewritePdf(pdf, file);
}

TEST(StampedCopy, PagesOfSeveralStreamsCommentsAndInheritedResourcesKeepTheirContent) {
    TempDir dir;
    writeAwkwardPdf(dir.path / "a.pdf");
    checkedCopy(dir.path / "a.pdf", defaults());
    const auto layout = readText(dir.path / "a_pg.pdf");
    const std::vector<std::vector<std::string>> expected = {
        {"Left", "Right", "1"}, {"Page2", "Note", "2"}, {"Page3", "3"}};
    for (int page = 0; page < 3; ++page) {
        // Words are gathered in a set, so the test asks only that the expected ones are present,
        // whatever their order. The last word of each list is the stamped number.
        std::set<std::string> words;
        for (const auto& w : layout.wordsOnPage(page)) words.insert(w.text);
        for (const auto& text : expected[page])
            EXPECT_TRUE(words.count(text)) << "page " << page + 1 << " lacks " << text;
    }
}

// Letters that deflate cannot shrink much, so a stream of them stays large in the file.
std::string noise(size_t size) {
    // The seed is fixed, so the same size gives the same text on every run. The 32-bit state is
    // meant to wrap, and letters come from its upper half, as the low bits of such a generator
    // repeat quickly. The first step gives 1103527590, whose upper half is 16838; that leaves 16
    // modulo 26, the letter "q". At each multiple of 80 characters a line end and "% " follow, so
    // the result can run up to 3 characters over the size asked for.
    std::string s;
    uint32_t state = 1;
    while (s.size() < size) {
        state = state * 1103515245u + 12345u;
        s += static_cast<char>('a' + (state >> 16) % 26);
        if (s.size() % 80 == 0) s += "\n% ";
    }
    return s;
}

// Two pages. Page 1's content (a comment of noise, then "Page1" and an image) and its image are
// each well over 64 KB; the image's resource name holds a space; a marked-content property of
// page 1 refers to page 2.
void writeObjectRichPdf(const fs::path& file, bool object_streams) {
    writePdf(file, 2);
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    auto page = pages[0].getObjectHandle();
    // 200 x 200 pixels with three one-byte colours need 120000 bytes, which is the size asked for.
    auto image = pdf.newStream(noise(120000));
    image.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceRGB"
        " /BitsPerComponent 8 >>"));
    auto resources = page.getKey("/Resources");
    // qpdf's calls take names in their plain form, with a real space; the writer escapes it in the
    // file.
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im 1", image}}));
    resources.replaceKey(
        "/Properties",
        QPDFObjectHandle::newDictionary(
            {{"/P0", QPDFObjectHandle::newDictionary({{"/Page", pages[1].getObjectHandle()}})}}));
    // In the content the same name has to be written escaped: #20 is the space and the 1 after it
    // belongs to the name. The noise is one long comment, as the opening "% " covers its first
    // line and noise() starts each later line with another. The line end before BT closes the
    // comment, without which the text would never be drawn.
    page.replaceKey("/Contents", pdf.newStream("% " + noise(150000) +
                                               "\nBT /F1 12 Tf 72 400 Td (Page1) Tj ET\n"
                                               "q 100 0 0 100 72 500 cm /Im#201 Do Q\n"));
    // The open QPDF still reads objects from the source file while the writer works, so the result
    // goes to another name first. The inner block ends the writer before the rename puts the
    // finished file in place.
    const fs::path rewritten = file.native() + ".tmp";
    {
        QPDFWriter writer(pdf, rewritten.c_str());
        writer.setObjectStreamMode(object_streams ? qpdf_o_generate : qpdf_o_disable);
        writer.write();
    }
    fs::rename(rewritten, file);
}

TEST(StampedCopy, PassesSourceObjectsThroughAsTheyAre) {
    TempDir dir;
    for (bool object_streams : {false, true}) {
        SCOPED_TRACE(object_streams ? "source with object streams" : "source of plain objects");
        writeObjectRichPdf(dir.path / "a.pdf", object_streams);
        checkedCopy(dir.path / "a.pdf", defaults());
        QPDF source, copy;
        source.processFile((dir.path / "a.pdf").c_str());
        copy.processFile((dir.path / "a_pg.pdf").c_str());
        auto source_page = QPDFPageDocumentHelper(source).getAllPages()[0].getObjectHandle();
        auto form = copiedForm(copy);
        ASSERT_TRUE(form.isStream());
        const std::string content = rawData(source_page.getKey("/Contents"));
        // Makes sure the case is really large. A random letter holds about 4.7 bits, so 150000 of
        // them deflate to roughly 88 KB, still above 65536 bytes.
        ASSERT_GT(content.size(), 64u << 10);
        // Compared inside EXPECT_TRUE so that a failure does not print both large streams.
        EXPECT_TRUE(rawData(form) == content) << "a large content stream arrives whole";
        auto image = form.getDict().getKey("/Resources").getKey("/XObject").getKey("/Im 1");
        ASSERT_TRUE(image.isStream()) << "a name with a space keeps its meaning";
        EXPECT_EQ(rawData(image),
                  rawData(source_page.getKey("/Resources").getKey("/XObject").getKey("/Im 1")));
        // The property list itself is kept, but its reference to page 2 becomes null. The object
        // count below confirms that no third page came in by another way.
        EXPECT_TRUE(form.getDict()
                        .getKey("/Resources")
                        .getKey("/Properties")
                        .getKey("/P0")
                        .getKey("/Page")
                        .isNull())
            << "a reference to a source page does not pull it into the copy";
        int page_objects = 0;
        for (auto& object : copy.getAllObjects())
            if (object.isDictionaryOfType("/Page")) ++page_objects;
        EXPECT_EQ(page_objects, 2);
        bool found = false;
        for (const auto& w : readText(dir.path / "a_pg.pdf").wordsOnPage(0))
            found = found || w.text == "Page1";
        EXPECT_TRUE(found) << "a reader finds the page's text";
    }
}

struct JoinedContentCase {
    const char* meaning;
    std::vector<std::string> streams;  // the page's content, stream by stream
    bool number_among_them;            // /Contents also holds a number, which draws nothing
    std::string expected;              // the copy's form, decoded
};

// A page whose content comes in several streams has a form of its own: the streams decoded and
// joined as qpdf joins them, however large they are.
TEST(StampedCopy, ContentOfSeveralStreamsIsJoinedWholeHoweverLarge) {
    const std::string left = "BT /F1 12 Tf 72 400 Td (Left) Tj ET";
    const std::string right = "BT /F1 12 Tf 300 400 Td (Right) Tj ET";
    // About 9.4 million characters. It ends in a line end of its own, which is why the expected
    // result below is large + right with nothing between them.
    const std::string large = "% " + noise(9 << 20) + "\n";
    const JoinedContentCase cases[] = {
        {"a stream without a line end at its end is given one",
         {left, right},
         false,
         left + "\n" + right},
        {"a stream ending in a line end gets no second",
         {left + "\n", right},
         false,
         left + "\n" + right},
        {"an item of /Contents that is no stream is passed over",
         {left, right},
         true,
         left + "\n" + right},
        {"content larger than what is compressed whole", {large, right}, false, large + right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1);
        QPDF source;
        source.processFile((dir.path / "a.pdf").c_str());
        auto contents = QPDFObjectHandle::newArray();
        for (const auto& data : c.streams) contents.appendItem(source.newStream(data));
        // Puts the number between the two streams. Passing over it must still leave exactly one
        // line end where they meet.
        if (c.number_among_them) contents.insertItem(1, QPDFObjectHandle::newInteger(7));
        QPDFPageDocumentHelper(source).getAllPages()[0].getObjectHandle().replaceKey("/Contents",
                                                                                     contents);
        rewritePdf(source, dir.path / "a.pdf");

        checkedCopy(dir.path / "a.pdf", defaults());
        QPDF copy;
        copy.processFile((dir.path / "a_pg.pdf").c_str());
        auto form = copiedForm(copy);
        ASSERT_TRUE(form.isStream());
        // The sources' streams may be stored in various ways, but a joined form is written by the
        // copy itself and must be Flate-compressed, even where its content is too large to
        // compress in one piece.
        EXPECT_TRUE(form.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
        const auto data = form.getStreamData();
        EXPECT_TRUE(std::string(reinterpret_cast<char*>(data->getBuffer()), data->getSize()) ==
                    c.expected)
            << "the form draws the page's streams in order, joined by line ends";
    }
}

// A hand-written file whose content stream declares a /Length of -1 and whose image declares
// one far past the end of the file, without a cross-reference table: qpdf finds where each
// stream really ends.
TEST(StampedCopy, StreamsThatDeclareAWrongLengthAreCopiedWhole) {
    TempDir dir;
    const std::string content =
        "BT /F1 12 Tf 72 400 Td (Page1) Tj ET q 100 0 0 100 72 500 cm /Im1 Do Q";
    // There is neither a cross-reference table nor a startxref, so qpdf has to rebuild the table
    // by scanning the file for objects, besides correcting the two lengths.
    writeBytes(dir.path / "a.pdf",
               "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
               "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
               "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
               "<< /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> /Contents 4 0 R >> endobj\n"
               "4 0 obj << /Length -1 >>\nstream\n" +
                   content +
                   "\nendstream\nendobj\n"
                   "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
                   "6 0 obj << /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                   "/DeviceGray /BitsPerComponent 8 /Length 99999999 >>\nstream\nabcd\nendstream\n"
                   "endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    checkedCopy(dir.path / "a.pdf", defaults());
    QPDF copy;
    copy.processFile((dir.path / "a_pg.pdf").c_str());
    auto form = copiedForm(copy);
    // With the length recovered, the data runs up to the "endstream" keyword and so takes in the
    // line end before it. That is why both streams come out one byte longer than what was written,
    // "abcd" as five bytes.
    EXPECT_EQ(rawData(form), content + "\n");
    EXPECT_EQ(rawData(form.getDict().getKey("/Resources").getKey("/XObject").getKey("/Im1")),
              "abcd\n");
}

TEST(StampedCopy, AFailureLeavesNoFileAndAnExistingCopyUntouched) {
    TempDir dir;
    // The temporary stream is destroyed at the end of the statement, which writes out and closes
    // the file before it is used.
    std::ofstream(dir.path / "bad.pdf") << "not a PDF at all";
    writePdf(dir.path / "bad_pg.pdf", 1);
    const std::string before = contentsOf(dir.path / "bad_pg.pdf");
    try {
        stampedCopy((dir.path / "bad.pdf").native(), (dir.path / "bad_pg.pdf").native(), defaults(),
                    StampMode::PageNumbers);
        FAIL() << "a text file was stamped";
    } catch (const CopyError& e) {
        EXPECT_NE(std::string(e.what()).find("bad.pdf"), std::string::npos) << e.what();
    }
    EXPECT_EQ(contentsOf(dir.path / "bad_pg.pdf"), before);
    // The two are the bad source and the earlier copy; a leftover temporary file would make a
    // third.
    EXPECT_EQ(filesIn(dir.path).size(), 2u) << "no temporary file is left behind";

    writePdf(dir.path / "a.pdf", 1);
    EXPECT_THROW(
        stampedCopy((dir.path / "a.pdf").native(), (dir.path / "missing" / "a_pg.pdf").native(),
                    defaults(), StampMode::PageNumbers),
        CopyError)
        << "an output folder that does not exist";
}

// Three pages; page 2 draws its text from one stream and then from a second whose Flate data
// is not Flate at all.
void writeUndecodablePagePdf(const fs::path& file) {
    writePdf(file, 3);
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages()[1].getObjectHandle();
    auto broken = pdf.newStream();
    // Declares the Flate filter over plain text, so reading the stream raw works and only decoding
    // it fails.
    broken.replaceStreamData("this was never deflated", QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    // Two streams are what bring the failure about: a page's single stream is passed through
    // undecoded, but several have to be decoded to be joined. The good stream comes first, so the
    // error arises with part of the page already read.
    page.replaceKey("/Contents", QPDFObjectHandle::newArray({page.getKey("/Contents"), broken}));
    const std::string rewritten = file.native() + ".tmp";
    {
        QPDFWriter writer(pdf, rewritten.c_str());
        writer.setDecodeLevel(qpdf_dl_none);  // the broken data stays as it is
        writer.write();
    }
    fs::rename(rewritten, file);
}

// The page's content is first decoded while the copy is written: the failure names the file
// and the page in the run's words, for the copy and for the preview of that page alike, and
// leaves nothing behind. The preview of another page is made.
TEST(StampedCopy, APageThatCannotBeDecodedFailsItsCopyAndItsPreviewAlike) {
    TempDir dir;
    writeUndecodablePagePdf(dir.path / "a.pdf");
    // An earlier copy under the output's name, to show that the failed run leaves it as it was.
    writePdf(dir.path / "a_pg.pdf", 1);
    const std::string old_copy = contentsOf(dir.path / "a_pg.pdf");
    const std::string source = (dir.path / "a.pdf").native();
    // The message counts pages from 1, whereas getAllPages and the preview count from 0. What
    // follows the opening bracket is the underlying reason, which the test leaves open apart from
    // the closing bracket.
    const std::string expected_start = source + ": 2 ページ目の内容を読み取れません (";
    std::string copy_error, preview_error;
    try {
        stampedCopy(source, (dir.path / "a_pg.pdf").native(), defaults(), StampMode::PageNumbers);
    } catch (const CopyError& e) {
        copy_error = e.what();
    }
    EXPECT_TRUE(copy_error.starts_with(expected_start)) << copy_error;
    EXPECT_TRUE(copy_error.ends_with(")")) << copy_error;
    EXPECT_EQ(contentsOf(dir.path / "a_pg.pdf"), old_copy);
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"a.pdf", "a_pg.pdf"}));

    try {
        // Index 1 is page 2, the broken one; the call further down takes index 2, page 3.
        stampedPagePreview(source, 1, defaults(), StampMode::PageNumbers);
    } catch (const CopyError& e) {
        preview_error = e.what();
    }
    // Not met by two empty strings, as copy_error was already checked to begin with the expected
    // words.
    EXPECT_EQ(preview_error, copy_error);
    const PagePreview good = stampedPagePreview(source, 2, defaults(), StampMode::PageNumbers);
    std::ofstream(dir.path / "preview.pdf", std::ios::binary) << good.pdf;
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(dir.path / "preview.pdf", &report)) << report;
}

TEST(StampedCopy, AnOutputLinkIsReplacedNotWrittenThrough) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 2);
    writePdf(dir.path / "other.pdf", 1);
    const std::string other_before = contentsOf(dir.path / "other.pdf");
    // The output's name is a link to another PDF. Writing through it would overwrite other.pdf, so
    // the link itself has to give way to a regular file.
    fs::create_symlink(dir.path / "other.pdf", dir.path / "a_pg.pdf");
    stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(), defaults(),
                StampMode::PageNumbers);
    EXPECT_FALSE(fs::is_symlink(dir.path / "a_pg.pdf"));
    EXPECT_EQ(pageCount(dir.path / "a_pg.pdf"), 2);
    EXPECT_EQ(contentsOf(dir.path / "other.pdf"), other_before);
}

TEST(StampedCopy, RealWorldFilesGetCorrectCopies) {
    // These files live outside the tests' own folder, so the test is skipped, not failed, where
    // they are absent.
    const fs::path corpus = corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
    TempDir dir;
    for (const char* name :
         {"pdfjs_tamreview.pdf", "pdfcpu_ecstr11-01.pdf", "pdfjs_issue1350.pdf"}) {
        SCOPED_TRACE(name);
        const fs::path output = dir.path / "copy.pdf";
        RunSettings s = defaults();
        s.pg_pattern = "#/#";
        stampedCopy((corpus / name).native(), output.native(), s, StampMode::PageNumbers);
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(output, &report)) << report;
        const int n = pageCount(corpus / name);
        EXPECT_EQ(pageCount(output), n);
        const auto layout = readText(output);
        const std::string last = std::to_string(n) + "/" + std::to_string(n);
        bool found = false;
        // Text and place must both match, since a real document may well contain the same
        // characters elsewhere. On a file of three pages this looks for "3/3" starting within 0.1
        // points of 297.64, the default 105 mm.
        for (const auto& w : layout.wordsOnPage(n - 1))
            if (w.text == last && std::abs(w.xMin - 105 * kPointsPerMm) < 0.1) found = true;
        EXPECT_TRUE(found) << "the last page shows " << last << " at 105 mm";
    }
}

}  // namespace
}  // namespace morvane
