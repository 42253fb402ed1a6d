// The preview: one page of a source's stamped copy made in memory, and the panel that shows it
// while the fields are typed, checked against the copy a run writes as poppler renders it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <fstream>
#include <functional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "app/preview/preview_panel.h"
#include "app/preview/preview_render.h"
#include "stamping/copy/page_preview.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/preview_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// The tests copy a seed into a TempDir before using it, so the seed itself stays as it is.
const fs::path kSeeds = fs::path(MORVANE_SOURCE_DIR) / "tests/fuzz/seeds";

// Val1 puts the label on the page and Val2 the page number. The form is taken by value, so the
// caller's own is not changed.
FormValues withBoth(FormValues form = {}) {
    form.Val1 = true;
    form.Val2 = true;
    return form;
}

// ---- The page made in memory -------------------------------------------------------------

struct SameAsCopyCase {
    const char* what;
    std::function<void(const fs::path&)> make;
    FormValues form;
    // Counted from 0, while popplerRender and the panel's page box count from 1.
    long long page_index;
};

TEST(PagePreview, IsThePageARunWritesForThatSourcePage) {
    // Numbering starts at 5, so the third page, index 2, bears a 7: the preview has to count from
    // the page's place in the source, not from its own single page.
    FormValues from_five = withBoth();
    from_five.EditBox5 = "#/#";
    from_five.EditBox6 = "5";
    FormValues label_only;
    label_only.Val1 = true;
    label_only.Val2 = false;
    // The first character lies outside the Basic Multilingual Plane: four bytes in UTF-8 and a
    // surrogate pair in UTF-16, so code that takes one unit for one character would break it.
    label_only.EditBox1 = "𠮷野家 添付資料-1";
    const SameAsCopyCase cases[] = {
        {"the first page, page numbers", [](auto& f) { writePdf(f, 3); }, FormValues{}, 0},
        {"the last page of a turned Letter page, both stamps, #/# from 5",
         [](auto& f) { writePdf(f, 3, 792, 612, "/Rotate 90"); }, from_five, 2},
        {"a cropped page, the label alone",
         [](auto& f) { writePdf(f, 2, 595.28, 841.89, "/CropBox [50 60 400 500]"); }, label_only,
         1},
        {"a page whose comment is drawn into it",
         [](auto& f) { fs::copy_file(kSeeds / "annotated_multi_contents.pdf", f); }, from_five, 0},
        {"the second of two pages that each hold a comment drawn from its entries",
         [](auto& f) {
             writePdf(f, 2);
             QPDF pdf;
             pdf.processFile(f.c_str());
             // Each page gets a square of its own with no appearance stream (/AP), so what is
             // drawn has to be worked out from /Rect and /C. /F 4 is the print flag. With a
             // comment on both pages, the preview of the second must not pick up the first one's.
             for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages())
                 page.getObjectHandle().replaceKey(
                     "/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(
                                    QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square"
                                                            " /Rect [100 100 300 200] /C [1 0 0]"
                                                            " /F 4 >>"))}));
             rewritePdf(pdf, f);
         },
         from_five, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir.path / "a.pdf");
        const RunSettings settings = toRunSettings(c.form);
        // stampModeFor gives an optional, empty when there is nothing to stamp. The forms in this
        // table tick at least one box, so it can be dereferenced; a form with neither is tried on
        // the panel further down.
        const StampMode mode = *stampModeFor(c.form.Val1, c.form.Val2);
        const PagePreview preview =
            stampedPagePreview((dir.path / "a.pdf").native(), c.page_index, settings, mode);
        // The same settings and mode go through the real writer, and its whole copy is the measure
        // for the one-page preview.
        stampedCopy((dir.path / "a.pdf").native(), (dir.path / "copy.pdf").native(), settings,
                    mode);
        writeBytes(dir.path / "preview.pdf", preview.pdf);

        // N counts the source's pages, while the preview's own PDF has one page whatever N is.
        EXPECT_EQ(preview.N, pageCount(dir.path / "a.pdf"));
        EXPECT_EQ(preview.page_index, c.page_index);
        EXPECT_EQ(pageCount(dir.path / "preview.pdf"), 1);
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(dir.path / "preview.pdf", &report)) << report;
        const QImage copy_page = popplerRender(dir.path / "copy.pdf", c.page_index + 1);
        // Two null images compare equal, so without this check a copy that could not be rendered
        // would let the comparison below pass.
        ASSERT_FALSE(copy_page.isNull());
        // Both pages go through the same renderer at the same resolution, so they have to agree in
        // every pixel, with no tolerance.
        EXPECT_EQ(popplerRender(dir.path / "preview.pdf", 1), copy_page)
            << "the preview draws what the copy's page draws";
    }
}

struct PlacementCase {
    const char* what;
    double width, height;
    const char* extra_page_keys;
    // In points, with the origin at the lower-left corner of the A4 page.
    PageBox expected;
};

TEST(PagePreview, SaysWhereTheSourcePageLandsOnTheA4Page) {
    // The source page keeps its scale and its lower-left corner goes to 0, 0. A3 therefore reaches
    // past A4's 595.28 x 841.89 above and to the right; /Rotate 90 turns 792 x 612 into 612 x 792;
    // the crop box [100 150 300 400] leaves 200 x 250; and a user unit of 2 makes 600 x 800 points
    // of 300 x 400.
    const PlacementCase cases[] = {
        {"A4", 595.28, 841.89, "", {0, 0, 595.28, 841.89}},
        {"A3, cut off above and right", 841.89, 1190.55, "", {0, 0, 841.89, 1190.55}},
        {"Letter landscape turned upright", 792, 612, "/Rotate 90", {0, 0, 612, 792}},
        {"a crop box", 595.28, 841.89, "/CropBox [100 150 300 400]", {0, 0, 200, 250}},
        {"user units of 2 points", 300, 400, "/UserUnit 2", {0, 0, 600, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1, c.width, c.height, c.extra_page_keys);
        const auto preview = stampedPagePreview((dir.path / "a.pdf").native(), 0, toRunSettings({}),
                                                StampMode::PageNumbers);
        ASSERT_TRUE(preview.source_page.has_value());
        EXPECT_NEAR(preview.source_page->llx, c.expected.llx, 0.01);
        EXPECT_NEAR(preview.source_page->lly, c.expected.lly, 0.01);
        EXPECT_NEAR(preview.source_page->urx, c.expected.urx, 0.01);
        EXPECT_NEAR(preview.source_page->ury, c.expected.ury, 0.01);
    }
}

TEST(PagePreview, AnIndexPastTheEndShowsTheLastPageAndNoPagesShowTheBlankPage) {
    TempDir dir;
    writePdf(dir.path / "three.pdf", 3);
    writePdf(dir.path / "none.pdf", 0);
    const RunSettings settings = toRunSettings({});

    // Index 7 of a three-page file falls back to the last page, index 2, and page_index reports
    // the page really shown. This is what a caller meets when it still holds a page number from a
    // longer file.
    const auto past =
        stampedPagePreview((dir.path / "three.pdf").native(), 7, settings, StampMode::PageNumbers);
    EXPECT_EQ(past.page_index, 2);
    writeBytes(dir.path / "past.pdf", past.pdf);
    std::set<std::string> words;
    for (const auto& w : readText(dir.path / "past.pdf").words) words.insert(w.text);
    // "Page3" is the source page's own text and "3" the stamp, so the number follows the page
    // shown, not the index asked for, which would give 8.
    EXPECT_EQ(words, (std::set<std::string>{"Page3", "3"}));

    const auto none =
        stampedPagePreview((dir.path / "none.pdf").native(), 0, settings, StampMode::PageNumbers);
    EXPECT_EQ(none.N, 0);
    // With no source page there is no place to report, so source_page is empty and a caller must
    // test it before use.
    EXPECT_FALSE(none.source_page.has_value());
    writeBytes(dir.path / "blank.pdf", none.pdf);
    EXPECT_EQ(pageCount(dir.path / "blank.pdf"), 1) << "the blank page a run's copy has";
}

TEST(PagePreview, ABadSourceFailsAsTheRunWouldAndNothingIsWritten) {
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"not a PDF", [](auto& f) { writeBytes(f, "just some notes\n"); }},
        {"a folder", [](auto& f) { fs::create_directory(f); }},
        {"missing", [](auto&) {}},
        {"none of its content there",
         [](auto& f) {
             // The page's /Contents points to object 9, but the file holds objects 1 to 3, so
             // there is nothing to draw.
             writeBytes(f, rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400]"
                                   " /Contents 9 0 R >>"}));
         }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        make(dir.path / "x.pdf");
        // Taken before both calls, so a half-written x_pg.pdf left by the failed copy would show
        // up in the comparison at the end.
        const auto before = namesIn(dir.path);
        const std::string source = (dir.path / "x.pdf").native();
        // Each call has its own try, so the second runs even though the first throws. If neither
        // threw, both strings would stay empty and equal; the search for "x.pdf" is what rules
        // that out.
        std::string preview_error, copy_error;
        try {
            stampedPagePreview(source, 0, toRunSettings({}), StampMode::PageNumbers);
        } catch (const CopyError& e) {
            preview_error = e.what();
        }
        try {
            stampedCopy(source, (dir.path / "x_pg.pdf").native(), toRunSettings({}),
                        StampMode::PageNumbers);
        } catch (const CopyError& e) {
            copy_error = e.what();
        }
        EXPECT_NE(preview_error.find("x.pdf"), std::string::npos) << preview_error;
        EXPECT_EQ(preview_error, copy_error) << "the preview gives the run's reason";
        EXPECT_EQ(namesIn(dir.path), before);
    }
}

// What the copy would lose, as the run will say it, whichever page is shown: the pages a file
// cut short lost past the cut while the page shown is whole, the page shown when it is the one
// lost, a page an intact file lacks the content of; and nothing for a sound file.
TEST(PagePreview, NamesWhatTheRunSaysTheCopyLost) {
    TempDir whole;
    writePdf(whole.path / "book.pdf", 1000);
    const std::string book = contentsOf(whole.path / "book.pdf");
    // Objects are numbered in the order of the list, so the pages are 3 and 4 and the stream is 5.
    // The second page asks for object 9, which is not there, though the file is not cut short.
    const std::string second_lacking = rawPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 5 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 9 0 R >>",
         pdfStream("", "0 0 m 400 400 l S")});
    // lost says whether the run is expected to warn about the file. It does not depend on
    // page_index: a file cut to 60 % gives its warnings on page 1 as on page 1000.
    const struct {
        const char* meaning;
        std::string source;
        long long page_index;
        bool lost;
    } cases[] = {
        {"a file cut short, its first page shown", book.substr(0, book.size() * 6 / 10), 0, true},
        {"a file cut short, its last page shown", book.substr(0, book.size() * 6 / 10), 999, true},
        {"an intact file lacking the second page's content", second_lacking, 0, true},
        {"a sound file", book, 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeBytes(dir.path / "book.pdf", c.source);
        PreviewRequest request;
        request.folder = QString::fromStdString(dir.path.native());
        request.page_index = c.page_index;
        request.size = QSize(300, 400);
        // A new memory for each case, so the page cannot come from the case before.
        PreviewMemory memory;
        const auto never = [] { return false; };
        const PreviewResult shown = renderPreview(request, never, never, memory);
        ASSERT_FALSE(shown.image.isNull()) << shown.message.toStdString();

        std::ostringstream out, err;
        RunProgress nobody_listens;
        {
            // run works on the current folder. It comes after the preview because it writes its
            // copies there, and the block gives ChangeDir its end before the results are compared.
            ChangeDir in(dir.path);
            run(FormValues{}, out, err, nobody_listens);
        }
        // The run's lines, each naming the file by its path; the preview names it as listed.
        QStringList said;
        std::istringstream lines(err.str());
        // A warning starts with "警告: ", which is 8 bytes in UTF-8: two characters of three bytes,
        // a colon and a space. Cutting 8 + path.size() bytes leaves the bare reason, and
        // "book.pdf: " is put back in place of the full path.
        const std::string path = (dir.path / "book.pdf").native() + ": ";
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("警告: " + path))
                said << QString::fromStdString("警告: book.pdf: " + line.substr(8 + path.size()));
        // This also guards the loop below: without it, a run that said nothing about a damaged
        // file would leave no lines to look for, and the test would pass.
        EXPECT_EQ(said.isEmpty(), !c.lost) << err.str();
        for (const QString& line : said)
            EXPECT_TRUE(shown.message.split('\n').contains(line))
                << line.toStdString() << " is not in " << shown.message.toStdString();
        if (!c.lost) EXPECT_EQ(shown.message, "");
    }
}

// ---- The renderer ------------------------------------------------------------------------

// Writes bytes over file, keeping its size and time of modification: the file looks as it was.
void overwriteUnseen(const fs::path& file, char byte) {
    // The times have to be read before the write, which changes them.
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    writeBytes(file, std::string(st.st_size, byte));
    // utimensat expects the time of access first and of modification second. Both carry
    // nanoseconds, so the restored time is not a rounded one that would look like a change.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The page read last is drawn again at another size, or at 100 %, without reading its file;
// other settings, or the file written since, read it again.
TEST(PreviewRenderer, ThePageReadLastIsDrawnAgainWithoutReadingItsFile) {
    struct Case {
        const char* what;
        std::function<void(PreviewRequest&, const fs::path& file)> change;
        // Whether the changed request has to go back to the file, which here means that it fails.
        bool read_again;
    };
    // 96 / 72.0 is 1.33 pixels to a point, a 96 dpi screen's actual size; with two integers it
    // would be 1. The last case moves the file's time a full second on, enough to be seen even
    // where a file system keeps whole seconds.
    const Case cases[] = {
        {"another size", [](PreviewRequest& r, auto&) { r.size = QSize(500, 700); }, false},
        {"100 %", [](PreviewRequest& r, auto&) { r.zoom = 96 / 72.0; }, false},
        {"another page number", [](PreviewRequest& r, auto&) { r.form.EditBox8 = "20"; }, true},
        {"the file written again",
         [](PreviewRequest&, const fs::path& file) {
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 2);
        PreviewRequest request;
        request.folder = QString::fromStdString(dir.path.native());
        request.size = QSize(300, 400);
        PreviewMemory memory;
        const auto never = [] { return false; };
        // This first call fills memory with the page; the second gets the same memory.
        ASSERT_FALSE(renderPreview(request, never, never, memory).image.isNull());

        // Size and time still match what was remembered, so a renderer that trusts them does not
        // notice. One that opens the file finds nothing but x and fails, which makes a needless
        // reading visible.
        overwriteUnseen(dir.path / "a.pdf", 'x');  // a read now fails
        c.change(request, dir.path / "a.pdf");
        const PreviewResult again = renderPreview(request, never, never, memory);
        EXPECT_EQ(again.failed, c.read_again) << again.message.toStdString();
        EXPECT_EQ(again.image.isNull(), c.read_again);
        if (!c.read_again) {
            // The page count too comes from memory, as the file no longer holds any pages.
            EXPECT_EQ(again.N, 2);
        }
    }
}

// ---- The panel ---------------------------------------------------------------------------

// The panel at the size it has beside the window, shown offscreen.
struct Panel {
    // With open false the widget is made and sized but stays hidden, for the test of a closed
    // panel.
    explicit Panel(bool open = true) {
        widget.resize(PreviewPanel::kWidth, 470 + widget.optionsHeight());
        if (open) widget.show();
    }
    // Hands over the fields and waits until what they give is on screen.
    bool show(const FormValues& form, const fs::path& folder) {
        // wait runs the event loop until the panel emits shown, for 30 seconds at most, and counts
        // only what is emitted after it starts. A false result means that nothing new reached the
        // screen.
        QSignalSpy shown(&widget, &PreviewPanel::shown);
        widget.showSettings(form, QString::fromStdString(folder.native()));
        return shown.wait(30000);
    }
    // For changes made through the panel's own controls rather than showSettings. Call it straight
    // after the change, with no event loop run in between, or the signal may already have gone by.
    bool waitShown() {
        QSignalSpy shown(&widget, &PreviewPanel::shown);
        return shown.wait(30000);
    }
    // The parts are found by object name, so renaming one in the panel makes this return null and
    // the tests crash.
    QLabel* image() const { return widget.findChild<QLabel*>("preview_image"); }
    QImage picture() const { return image()->pixmap().toImage(); }
    // pageArea is in the picture's own pixels; what lies outside it is margin.
    QImage page() const { return picture().copy(widget.pageArea()); }
    QString message() const {
        // Zero-width spaces (U+200B) are taken out, since they cannot be seen but would break a
        // comparison with plain text.
        return widget.findChild<QLabel*>("preview_message")->text().remove(QChar(0x200B));
    }
    QComboBox* files() const { return widget.findChild<QComboBox*>("preview_file"); }
    QSpinBox* pages() const { return widget.findChild<QSpinBox*>("preview_page"); }

    // Ink where a line of text starting at that point of the copy's page (in mm) would be.
    double inkAt(double x_mm, double y_mm) const {
        // Qualified, because the member of the same name hides the free function.
        return testing::inkAt(picture(), widget.pageArea(), x_mm, y_mm);
    }

    PreviewPanel widget;
};

TEST(PreviewPanel, ShowsTheFirstPdfARunTakesAsItsCopyPageByPage) {
    TempDir dir;
    writePdf(dir.path / "b.pdf", 3);
    writePdf(dir.path / "a.pdf", 2);
    writePdf(dir.path / "c.PDF", 1);
    writeBytes(dir.path / "notes.txt", "not a PDF");
    // The expected list is taken from pdfNamesIn instead of being spelled out, so the order of the
    // names and the fate of the capital .PDF are whatever the run decides.
    const std::vector<std::string> listed = pdfNamesIn(dir.path);  // the run's order and rule
    FormValues form = withBoth();
    form.EditBox5 = "#/#";

    Panel p;
    ASSERT_TRUE(p.show(form, dir.path));
    std::vector<std::string> offered;
    for (int i = 0; i < p.files()->count(); ++i)
        offered.push_back(p.files()->itemText(i).toStdString());
    EXPECT_EQ(offered, listed);
    EXPECT_EQ(p.files()->currentText().toStdString(), listed[0]);
    EXPECT_TRUE(p.message().isEmpty()) << p.message().toStdString();

    // The copy goes to a folder of its own; beside the sources it would become one more PDF for
    // the panel to deal with.
    TempDir copies;
    const auto copy = copies.path / "copy.pdf";
    stampedCopy((dir.path / listed[0]).native(), copy.native(), toRunSettings(form),
                StampMode::TextAndPageNumbers);
    for (int page = 1; page <= pageCount(dir.path / listed[0]); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        // Page 1 is on screen already. Setting a spin box to the value it has emits nothing, so
        // waiting would run into the time limit.
        if (page > 1) {
            p.pages()->setValue(page);
            ASSERT_TRUE(p.waitShown());
        }
        EXPECT_EQ(p.pages()->text().toStdString(),
                  std::to_string(page) + " / " + std::to_string(pageCount(dir.path / listed[0])));
        const QImage shown = p.page();
        // poppler draws the copy at the size the panel chose, and up to half a percent of the
        // pixels may differ: of 300 x 400, or 120000, fewer than 600.
        const PixelDifference d = pixelDifference(shown, popplerRender(copy, page, shown.size()));
        EXPECT_LT(d.pixels, d.total / 200)
            << d.pixels << " of " << d.total << " pixels differ from the copy's page";
        // Checked apart from the comparison, which allows enough differing pixels for a small
        // stamp to go missing unnoticed.
        EXPECT_GT(p.inkAt(105, 10), 0.03) << "the page number is there";
        EXPECT_GT(p.inkAt(170, 280), 0.03) << "the label is there";
    }

    // Whichever file is not selected now, so that the change of index really sends a signal.
    const int other = p.files()->currentIndex() == 0 ? 1 : 0;
    p.files()->setCurrentIndex(other);
    ASSERT_TRUE(p.waitShown());
    EXPECT_EQ(p.files()->currentIndex(), other);
    EXPECT_EQ(p.pages()->value(), 1) << "another file starts at its first page";
    EXPECT_EQ(p.pages()->maximum(), pageCount(dir.path / listed[other]));
}

struct BundleListCase {
    const char* what;
    // Runs after a1.pdf, a2.pdf and a10.pdf have been written, so it may add files or write over
    // one of them.
    std::function<void(FormValues&, const fs::path& dir)> set_up;
    QStringList listed;
    const char* says;  // a part of the message; "" for none
};

TEST(PreviewPanel, ABundleListsItsFilesWithTheirLabelsAndNumbers) {
    auto bundle = [](FormValues& f) { f.options.count_label = f.options.pages_through = true; };
    // The three files have 2, 3 and 1 pages. Numbered through they make 6, shared out as 1 to 2, 3
    // to 5 and 6. a10.pdf comes after a2.pdf, since names are ordered by their numbers, not
    // character by character.
    const BundleListCase cases[] = {
        {"both stamps, #/#",
         [&](FormValues& f, auto&) {
             bundle(f);
             f.EditBox5 = "#/#";
         },
         {"a1.pdf：「添付資料-1」、ページ番号 1/6～2/6",
          "a2.pdf：「添付資料-2」、ページ番号 3/6～5/6", "a10.pdf：「添付資料-3」、ページ番号 6/6"},
         ""},
        {"the label alone, counted",
         [](FormValues& f, auto&) {
             f.options.count_label = true;
             f.Val2 = false;
         },
         {"a1.pdf：「添付資料-1」", "a2.pdf：「添付資料-2」", "a10.pdf：「添付資料-3」"},
         ""},
        {"page numbers alone, through the folder from 0, a file without pages",
         [](FormValues& f, const fs::path& dir) {
             // From 0 the six pages get 0 to 5. a3.pdf has no pages, so it uses up no number and
             // a10.pdf goes on with 5.
             f.options.pages_through = true;
             f.Val1 = false;
             f.EditBox6 = "0";
             writePdf(dir / "a3.pdf", 0);
         },
         {"a1.pdf：ページ番号 0～1", "a2.pdf：ページ番号 2～4", "a3.pdf：ページなし",
          "a10.pdf：ページ番号 5"},
         ""},
        {"a label without a number to count stops the run, and so the preview says",
         [&](FormValues& f, auto&) {
             // 別紙 holds no digit to count up, so the run would stop. The rows fall back to bare
             // names, as no label or number could be promised.
             bundle(f);
             f.EditBox1 = "別紙";
         },
         {"a1.pdf", "a2.pdf", "a10.pdf"},
         "「ファイルごとに番号を進める」には、文字列「別紙」の中に数える番号が要ります"},
        {"numbers from the names, and names that give none",
         [](FormValues& f, const fs::path& dir) {
             // The label's number now comes from the name: a10.pdf gets 10, where counting gave it
             // 3. A name that begins with a date, or has no number, gets no copy, and the list
             // says which of the two it was.
             f.options.numbers_from_names = true;
             f.Val2 = false;
             writePdf(dir / "2024-05-01 請求書.pdf", 1);
             writePdf(dir / "準備書面.pdf", 1);
         },
         {"a1.pdf：「添付資料-1」", "a2.pdf：「添付資料-2」", "a10.pdf：「添付資料-10」",
          "2024-05-01 請求書.pdf：コピーなし (名前が日付で始まります)",
          "準備書面.pdf：コピーなし (名前に番号がありません)"},
         ""},
        {"numbers from the names and through the folder: a file left out takes none",
         [](FormValues& f, const fs::path& dir) {
             // 準備書面.pdf has four pages but gets no copy, so they are not counted: a1 takes 1 to 2,
             // a2 takes 3 to 5, 甲第2号証の1 takes 6 and a10 takes 7.
             f.options.numbers_from_names = f.options.pages_through = true;
             f.EditBox1 = "甲第1号証";
             writePdf(dir / "準備書面.pdf", 4);
             writePdf(dir / "甲第2号証の1.pdf", 1);
         },
         {"a1.pdf：「甲第1号証」、ページ番号 1～2", "a2.pdf：「甲第2号証」、ページ番号 3～5",
          "甲第2号証の1.pdf：「甲第2号証の1」、ページ番号 6",
          "a10.pdf：「甲第10号証」、ページ番号 7",
          "準備書面.pdf：コピーなし (名前に番号がありません)"},
         ""},
        {"a file that cannot be counted",
         [&](FormValues& f, const fs::path& dir) {
             // With pages numbered through, one file whose pages cannot be counted leaves the
             // total and what follows unknown, so even a1.pdf loses its label and numbers in the
             // list.
             bundle(f);
             writeBytes(dir / "a2.pdf", "%PDF-1.4 and no more");
         },
         {"a1.pdf", "a2.pdf", "a10.pdf"},
         "a2.pdf: PDF として読み取れません"},
        {"the label alone counted up reads no pages, so a file that cannot be counted is no bar",
         [&](FormValues& f, const fs::path& dir) {
             f.options.count_label = true;
             writeBytes(dir / "a2.pdf", "%PDF-1.4 and no more");
         },
         {"a1.pdf：「添付資料-1」", "a2.pdf：「添付資料-2」", "a10.pdf：「添付資料-3」"},
         ""},
        {"names that hold %1 and %2, and copies of earlier runs",
         [&](FormValues& f, const fs::path& dir) {
             // %1 is also what QString::arg fills in, so a name holding it would be garbled if it
             // were put into a text before the other arguments. The _int and _pg files count as
             // earlier copies: they are left out of the list, and the message names the first and
             // says there are 2.
             bundle(f);
             for (const char* name : {"見積%1.pdf", "見積%1_int.pdf", "見積%1_pg.pdf"})
                 writePdf(dir / name, 1);
         },
         {"a1.pdf：「添付資料-1」、ページ番号 1～2", "a2.pdf：「添付資料-2」、ページ番号 3～5",
          "a10.pdf：「添付資料-3」、ページ番号 6", "見積%1.pdf：「添付資料-4」、ページ番号 7"},
         "見積%1_int.pdf など 2 件は"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writePdf(dir.path / "a1.pdf", 2);
        writePdf(dir.path / "a2.pdf", 3);
        writePdf(dir.path / "a10.pdf", 1);
        FormValues form = withBoth();
        c.set_up(form, dir.path);
        Panel p;
        ASSERT_TRUE(p.show(form, dir.path));
        QStringList listed;
        for (int i = 0; i < p.files()->count(); ++i) listed << p.files()->itemText(i);
        EXPECT_EQ(listed, c.listed) << listed.join(" | ").toStdString();
        if (*c.says) {
            EXPECT_TRUE(p.message().contains(QString::fromUtf8(c.says)))
                << p.message().toStdString();
        } else {
            EXPECT_TRUE(p.message().isEmpty()) << p.message().toStdString();
        }
    }
}

TEST(PreviewPanel, TheNumberMovesWhenItsXChanges) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    Panel p;
    FormValues form;
    ASSERT_TRUE(p.show(form, dir.path));
    const QImage at_105 = p.picture();
    EXPECT_GT(p.inkAt(105, 10), 0.03);
    // The two limits lie well apart, over 3 % dark for a stamp and under 0.5 % for none, so a few
    // smoothed pixels decide nothing.
    EXPECT_LT(p.inkAt(20, 10), 0.005);

    form.EditBox8 = "20";
    ASSERT_TRUE(p.show(form, dir.path));
    EXPECT_NE(p.picture(), at_105);
    EXPECT_LT(p.inkAt(105, 10), 0.005) << "the number has left 105 mm";
    EXPECT_GT(p.inkAt(20, 10), 0.03) << "and stands at 20 mm";

    form.Val1 = true;
    ASSERT_TRUE(p.show(form, dir.path));
    EXPECT_GT(p.inkAt(170, 280), 0.03) << "ticking the label box shows the label";
}

// A page that takes the renderer a while: a grid of thousands of small squares.
void writeBusyPdf(const fs::path& file) {
    writePdf(file, 1);
    QPDF pdf;
    pdf.processFile(file.c_str());
    std::string squares = "0.8 g\n";
    // 160 rows of 120 make 19200 squares of 2 points, 4 points apart. They cover 40 to 518 points
    // across and 100 to 738 up, well clear of the number, which stands about 28 points above the
    // lower edge, so the ink looked for there is the stamp's alone.
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 120; ++x)
            squares +=
                std::to_string(40 + 4 * x) + " " + std::to_string(100 + 4 * y) + " 2 2 re f\n";
    QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle().replaceKey(
        "/Contents", pdf.newStream(squares));
    rewritePdf(pdf, file);
}

TEST(PreviewPanel, TheNewestSettingsWin) {
    TempDir dir;
    writeBusyPdf(dir.path / "a.pdf");
    Panel p;
    // Whenever the panel says a preview is shown, it is the preview of the settings it was
    // handed last, never of older ones still being rendered.
    int x_handed = 0, shown_stale = 0;
    QObject::connect(&p.widget, &PreviewPanel::shown, [&] {
        // Written as a negated "greater than" so that a share that is not a number is counted as
        // stale as well.
        if (!(p.inkAt(x_handed, 10) > 0.03)) ++shown_stale;
    });
    FormValues form;
    for (int x : {150, 60, 120, 90}) {
        form.EditBox8 = std::to_string(x);
        // Set before the settings are handed over, so that a preview shown from then on is held
        // against the new position.
        x_handed = x;
        p.widget.showSettings(form, QString::fromStdString(dir.path.native()));
        // Long enough for the settings to go to the renderer, too short for it to finish.
        QTest::qWait(PreviewPanel::kSettleMs + 5);
    }
    form.EditBox8 = "20";
    x_handed = 20;
    ASSERT_TRUE(p.show(form, dir.path));
    EXPECT_EQ(shown_stale, 0) << "older settings were shown as the newest";
    EXPECT_GT(p.inkAt(20, 10), 0.03);
    // The positions are at least 30 mm apart and the box looked at is 20 points, about 7 mm, wide,
    // so a number at one of them is not taken for its neighbour's.
    for (int x : {150, 60, 120, 90}) EXPECT_LT(p.inkAt(x, 10), 0.005) << x << " mm";
}

TEST(PreviewPanel, AClosedPanelRendersNothingAndCatchesUpWhenOpened) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    Panel p(false);
    QSignalSpy shown(&p.widget, &PreviewPanel::shown);
    FormValues form;
    form.EditBox8 = "20";
    p.widget.showSettings(form, QString::fromStdString(dir.path.native()));
    // Here running out of time is the success. Four times the settling time is long enough for an
    // open panel to have sent the settings off.
    EXPECT_FALSE(shown.wait(PreviewPanel::kSettleMs * 4)) << "rendered while closed";
    p.widget.show();
    // No second showSettings: the panel has to have kept what it was given while hidden.
    ASSERT_TRUE(shown.wait(30000));
    EXPECT_GT(p.inkAt(20, 10), 0.03) << "the settings handed over while closed";
}

TEST(PreviewPanel, NamesAFieldThatDoesNotConvert) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    Panel p;
    // A good page first, so that there is one to stay on screen when a field goes wrong.
    ASSERT_TRUE(p.show({}, dir.path));
    const std::pair<std::string FormValues::*, const char*> fields[] = {
        {&FormValues::EditBox2, "14pt"},
        {&FormValues::EditBox6, ""},
        {&FormValues::EditBox8, "14.5"}};
    for (const auto& [field, text] : fields) {
        FormValues form;
        form.*field = text;
        // The wording comes from toRunSettings itself, so the test holds the panel to the run's
        // message and not to a text of its own.
        std::string expected;
        try {
            toRunSettings(form);
        } catch (const ConversionError& e) {
            expected = e.what();
        }
        SCOPED_TRACE(expected);
        // If the value did convert after all, expected would be empty and a panel with no message
        // would pass.
        ASSERT_FALSE(expected.empty());
        // shown is emitted for a refusal too, not just for a new page, so waiting for it works
        // here.
        ASSERT_TRUE(p.show(form, dir.path));
        EXPECT_EQ(p.message().toStdString(), expected) << "as a run would name it";
        EXPECT_FALSE(p.image()->isEnabled()) << "the last page stays, greyed";
        EXPECT_FALSE(p.picture().isNull());

        // Good settings clear the message and bring the page back to life, and they give the next
        // field a fresh start.
        ASSERT_TRUE(p.show({}, dir.path));
        EXPECT_TRUE(p.message().isEmpty());
        EXPECT_TRUE(p.image()->isEnabled());
    }
}

struct NoPageCase {
    const char* what;
    std::function<void(const fs::path& dir)> make;
    FormValues form;
    const char* says;  // empty: what the run says about the same source
};

TEST(PreviewPanel, SaysWhyThereIsNoPage) {
    FormValues neither;
    neither.Val1 = neither.Val2 = false;
    const NoPageCase cases[] = {
        {"a damaged source",
         [](auto& d) { writeBytes(d / "a.pdf", "%PDF-1.4 and no more"); },
         {},
         ""},
        {"a folder named a.pdf", [](auto& d) { fs::create_directory(d / "a.pdf"); }, {}, ""},
        {"no PDF in the folder",
         [](auto& d) { writeBytes(d / "a.txt", ""); },
         {},
         "このフォルダに PDF ファイルはありません."},
        {"no folder", [](auto& d) { fs::remove(d); }, {}, "フォルダを読めません"},
        {"both boxes clear", [](auto& d) { writePdf(d / "a.pdf", 1); }, neither,
         "実行しても何も作られません."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A folder inside the TempDir, since one case removes it. The copy made for comparison
        // goes beside it, out of the panel's sight.
        const fs::path folder = dir.path / "f";
        fs::create_directory(folder);
        c.make(folder);
        std::string says = c.says;
        // For a source that cannot be read, the expected text is the reason stampedCopy throws for
        // the same file.
        if (says.empty()) {
            try {
                stampedCopy((folder / "a.pdf").native(), (dir.path / "a_pg.pdf").native(),
                            toRunSettings(c.form), StampMode::PageNumbers);
            } catch (const CopyError& e) {
                says = e.what();
            }
        }
        Panel p;
        ASSERT_TRUE(p.show(c.form, folder));
        EXPECT_NE(p.message().toStdString().find(says), std::string::npos)
            << p.message().toStdString();
        // The panel is new in each case, so there is no earlier page to leave greyed: both the
        // picture and the page's area have to be empty.
        EXPECT_TRUE(p.picture().isNull());
        EXPECT_TRUE(p.widget.pageArea().isEmpty());
    }
}

TEST(PreviewPanel, HatchesWhatTheA4PageCutsOff) {
    TempDir dir;
    writePdf(dir.path / "a3.pdf", 1, 841.89, 1190.55);
    writePdf(dir.path / "a4.pdf", 1);
    for (const char* name : {"a3.pdf", "a4.pdf"}) {
        SCOPED_TRACE(name);
        // Compared as std::string; two char pointers would be compared by address.
        const bool cut = name == std::string("a3.pdf");
        // A folder for each file, so that it is the one the panel picks.
        TempDir folder;
        fs::copy_file(dir.path / name, folder.path / name);
        Panel p;
        ASSERT_TRUE(p.show({}, folder.path));
        // The colours in the margin right of the page and above it.
        const QImage image = p.picture();
        const QRect page = p.widget.pageArea();
        // A plain margin has a single colour, so a second one means hatching. The loops keep a few
        // pixels away from the page, whose edge would bring in colours of its own.
        std::set<QRgb> right, above;
        for (int y = page.top() + 2; y < page.bottom(); ++y)
            for (int x = page.right() + 3; x < image.width(); ++x) right.insert(image.pixel(x, y));
        for (int y = 0; y < page.top() - 2; ++y)
            for (int x = page.left(); x < page.right(); ++x) above.insert(image.pixel(x, y));
        EXPECT_EQ(right.size() > 1, cut) << "hatching where the source page is cut off";
        // A3 is larger than A4 both ways, so the hatching has to show above the page as well as to
        // its right.
        EXPECT_EQ(above.size() > 1, cut);
        EXPECT_EQ(!p.message().isEmpty(), cut) << p.message().toStdString();
    }
}

TEST(PreviewPanel, LeavesTheFolderAsItWas) {
    TempDir dir;
    fs::copy_file(kSeeds / "annotated_multi_contents.pdf", dir.path / "a.pdf");
    writePdf(dir.path / "b.pdf", 3);
    writePdf(dir.path / "a_pg.pdf", 1);  // an old copy, which a run would replace
    // Selecting this one takes the failing path, which must leave the folder alone just as the
    // others do.
    writeBytes(dir.path / "c.pdf", "damaged");
    const auto before = stateOf(dir.path);

    Panel p;
    for (auto [Val1, Val2] : {std::pair{true, true}, {true, false}, {false, true}}) {
        FormValues form;
        form.Val1 = Val1;
        form.Val2 = Val2;
        ASSERT_TRUE(p.show(form, dir.path));
        for (int i = 0; i < p.files()->count(); ++i) {
            // Choosing the file already chosen sends no signal, and waitShown would then wait in
            // vain.
            if (p.files()->currentIndex() == i) continue;
            p.files()->setCurrentIndex(i);
            ASSERT_TRUE(p.waitShown());
        }
    }
    // stateOf holds bytes and times of modification as well as names, so a file written back with
    // the same contents would also be caught.
    EXPECT_EQ(stateOf(dir.path), before) << "no file added, changed or touched";
}

}  // namespace
}  // namespace morvane
