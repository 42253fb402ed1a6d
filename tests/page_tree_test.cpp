// Page trees as files hold them: nested tens of thousands deep, listing a page twice, looping,
// lost, or empty. A copy holds the pages readers find, in their order, with what each inherits
// from the nodes above it; a file with no page to show is refused with its reason, and a bundle
// numbers none of its files.
#include <gtest/gtest.h>

#include <sstream>

#include "stamping/copy/page_preview.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/fuzz/copy_reads_back.h"

namespace morvane {
namespace {

using namespace morvane::testing;

const std::string kCatalog = "<< /Type /Catalog /Pages 4 0 R >>";
const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const std::string kResources = "/Resources << /Font << /F1 2 0 R >> >>";

std::string showing(const std::string& word) {
    return pdfStream("", "BT /F1 24 Tf 40 100 Td (" + word + ") Tj ET");
}

// Object 1 the catalog, 2 a font, 3 a content stream showing "Deep", then `depth` nodes from 4
// on, each the only kid of the one before, the root holding root_keys, and last the page, with
// page_keys.
std::vector<std::string> deepTree(int depth, const std::string& root_keys,
                                  const std::string& page_keys = "") {
    std::vector<std::string> objects = {kCatalog, kFont, showing("Deep")};
    for (int d = 0; d < depth; ++d) {
        const int number = 4 + d;
        objects.push_back(
            "<< /Type /Pages /Count 1 /Kids [" + std::to_string(number + 1) + " 0 R] " +
            (d == 0 ? root_keys : "/Parent " + std::to_string(number - 1) + " 0 R") + " >>");
    }
    objects.push_back("<< /Type /Page /Parent " + std::to_string(3 + depth) +
                      " 0 R /Contents 3 0 R " + page_keys + " >>");
    return objects;
}

// A file whose page tree lies in an object stream packed with a filter qpdf lacks (Brotli,
// which newer readers know): object 1 the catalog and 5 the content stand alone; the tree (4)
// and its page (6) lie in object stream 3, and object 7 is the cross-reference stream.
std::string pagesInAnUndecodableObjectStream() {
    const std::string tree = "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
                      page =
                          "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 400 400] "
                          "/Contents 5 0 R >>";
    const std::string header = "4 0 6 " + std::to_string(tree.size() + 1) + " ";
    const std::string packed = header + tree + " " + page;
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::pair<int, size_t>> at;  // objects standing alone, by their offsets
    auto object = [&](int number, const std::string& body) {
        at.emplace_back(number, pdf.size());
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, kCatalog);
    object(3, pdfStream("/Type /ObjStm /N 2 /First " + std::to_string(header.size()) +
                            " /Filter /BrotliDecode",
                        packed));
    object(5, showing("Hidden"));
    const size_t xref = pdf.size();
    at.emplace_back(7, xref);
    // Rows of 1 + 4 + 2 bytes: type, offset or object stream, generation or index.
    std::string rows(8 * 7, '\0');
    auto row = [&](int number, int type, size_t field2, int field3) {
        char* r = rows.data() + 7 * number;
        r[0] = static_cast<char>(type);
        for (int k = 0; k < 4; ++k) r[1 + k] = static_cast<char>((field2 >> (24 - 8 * k)) & 0xff);
        r[5] = static_cast<char>(field3 >> 8);
        r[6] = static_cast<char>(field3 & 0xff);
    };
    row(0, 0, 0, 0xffff);
    for (auto [number, offset] : at) row(number, 1, offset, 0);
    row(4, 2, 3, 0);
    row(6, 2, 3, 1);
    object(7, pdfStream("/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", rows));
    return pdf + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

struct KeptTree {
    const char* meaning;
    std::vector<std::string> objects;  // object 1 the catalog
    // Per page of the copy: the word it shows and its size, the source page's visible part.
    std::vector<std::tuple<std::string, double, double>> pages;
    std::vector<std::string> told;  // the start of each warning's detail
};

TEST(PageTree, TheCopyHoldsThePagesReadersFindWithWhatTheyInherit) {
    auto nested = [](std::vector<std::string> objects, int number, const std::string& keys) {
        objects[number - 1].insert(objects[number - 1].size() - 2, keys + " ");
        return objects;
    };
    const KeptTree cases[] = {
        {"one page under 30,000 nested nodes, its box and resources from the root",
         deepTree(30000, "/MediaBox [0 0 400 800] " + kResources),
         {{"Deep", 400, 800}},
         {}},
        {"a box and a turn from a node half way down, nearer than the root's",
         nested(deepTree(6, "/MediaBox [0 0 400 800] " + kResources), 6,
                "/MediaBox [0 0 300 500] /Rotate 90"),
         {{"Deep", 500, 300}},
         {}},
        {"the page's own box before any node's",
         nested(deepTree(6, "/MediaBox [0 0 400 800] " + kResources, "/MediaBox [0 0 300 500]"), 6,
                "/MediaBox [0 0 100 100]"),
         {{"Deep", 300, 500}},
         {}},
        {"pages at different depths keep their order",
         {kCatalog, kFont, showing("First"),
          "<< /Type /Pages /Kids [5 0 R 7 0 R] /Count 2 /MediaBox [0 0 400 400] " + kResources +
              " >>",
          "<< /Type /Pages /Kids [6 0 R] /Count 1 /Parent 4 0 R /Rotate 180 >>",
          "<< /Type /Page /Parent 5 0 R /Contents 3 0 R >>",
          "<< /Type /Page /Parent 4 0 R /Contents 8 0 R /MediaBox [0 0 200 300] >>",
          showing("Second")},
         {{"First", 400, 400}, {"Second", 200, 300}},
         {}},
        {"a page listed twice is shown twice",
         {kCatalog, kFont, showing("Twice"),
          "<< /Type /Pages /Kids [5 0 R 5 0 R] /Count 2 /MediaBox [0 0 400 400] " + kResources +
              " >>",
          "<< /Type /Page /Parent 4 0 R /Contents 3 0 R >>"},
         {{"Twice", 400, 400}, {"Twice", 400, 400}},
         {}},
        {"a page written into /Kids whole, not by reference",
         {kCatalog, kFont, showing("Direct"),
          "<< /Type /Pages /Kids [<< /Type /Page /Contents 3 0 R /MediaBox [0 0 400 400] >>] "
          "/Count 1 " +
              kResources + " >>"},
         {{"Direct", 400, 400}},
         {}},
        {"a /Kids item damaged into a number, under a nested node",
         {kCatalog, kFont, showing("Kept"),
          "<< /Type /Pages /Kids [5 0 R] /Count 2 /MediaBox [0 0 400 400] " + kResources + " >>",
          "<< /Type /Pages /Kids [6 0 R 12] /Count 2 /Parent 4 0 R >>",
          "<< /Type /Page /Parent 5 0 R /Contents 3 0 R >>"},
         {{"Kept", 400, 400}},
         {"object 5 0: a /Kids item is no page", "object 4 0: /Count 2, pages in the tree: 1"}},
    };
    RunSettings settings = stampOffPage();
    settings.options.keep_page_size = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        const fs::path source = dir.path / "a.pdf", copy = dir.path / "a_pg.pdf";
        writeBytes(source, rawPdf(c.objects));
        const auto unread =
            stampedCopy(source.native(), copy.native(), settings, StampMode::PageNumbers);
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
        EXPECT_EQ(copyReadsBack(source.native(), copy.native()), "");
        const TextLayout layout = readText(copy);
        ASSERT_EQ(layout.page_sizes.size(), c.pages.size());
        for (size_t i = 0; i < c.pages.size(); ++i) {
            const auto& [word, width, height] = c.pages[i];
            EXPECT_NEAR(layout.page_sizes[i].first, width, 0.01) << "page " << i + 1;
            EXPECT_NEAR(layout.page_sizes[i].second, height, 0.01) << "page " << i + 1;
            const auto words = layout.wordsOnPage(static_cast<int>(i));
            ASSERT_EQ(words.size(), 1u) << "page " << i + 1;
            EXPECT_EQ(words[0].text, word) << "page " << i + 1;
        }
        EXPECT_EQ(surveySource(source.native(), false).N, static_cast<long long>(c.pages.size()));
        ASSERT_EQ(unread.size(), c.told.size());
        for (size_t k = 0; k < c.told.size(); ++k) {
            EXPECT_EQ(unread[k].page, -1);
            EXPECT_EQ(unread[k].detail.rfind(c.told[k], 0), 0u) << unread[k].detail;
        }
    }
}

// What qpdf walks by recursion, once a page tree has been read, it walks on a tree of one level:
// drawing a page's comments into it, a preview of the page, and the count of a bundle.
TEST(PageTree, ADeepTreeOpensForTheCopyThePreviewAndTheCount) {
    TempDir dir;
    const fs::path source = dir.path / "a.pdf";
    auto objects = deepTree(30000, "/MediaBox [0 0 400 800] " + kResources, "/Annots [30005 0 R]");
    objects.push_back(
        "<< /Type /Annot /Subtype /FreeText /Rect [40 300 300 340] /DA (/Helv 20 Tf 0 g) "
        "/Contents (Comment) >>");
    ASSERT_EQ(objects.size(), 30005u);
    writeBytes(source, rawPdf(objects));

    const fs::path copy = checkedCopy(source, toRunSettings(FormValues{}));
    std::set<std::string> words;
    for (const auto& w : readText(copy).words) words.insert(w.text);
    EXPECT_EQ(words, (std::set<std::string>{"Deep", "Comment", "1"}));

    const auto preview =
        stampedPagePreview(source.native(), 0, toRunSettings(FormValues{}), StampMode::Text);
    EXPECT_EQ(preview.N, 1);

    FormValues bundle;
    bundle.options.pages_through = true;
    bundle.EditBox5 = "#/#";
    writePdf(dir.path / "b.pdf", 2);
    fs::remove(copy);
    ChangeDir in(dir.path);
    std::ostringstream out;
    run(bundle, out);
    const auto numbers = [&](const fs::path& pdf) {
        std::string shown;
        for (const auto& w : readText(pdf).words)
            if (w.text.find('/') != std::string::npos) shown += w.text + " ";
        return shown;
    };
    EXPECT_EQ(numbers(dir.path / "a_pg.pdf"), "1/3 ");
    EXPECT_EQ(numbers(dir.path / "b_pg.pdf"), "2/3 3/3 ");
}

struct RefusedTree {
    const char* meaning;
    std::string source;
    std::string why;  // the failure's message after the file's name
};

// Files with no page to show, which a copy of one blank page, unstamped, would report as made.
TEST(PageTree, AFileWithoutAPageToShowIsRefusedAndABundleNumbersNothing) {
    const RefusedTree cases[] = {
        {"a catalog without /Pages", rawPdf({"<< /Type /Catalog >>", kFont}),
         "ページの一覧を読み取れません (the catalog has no /Pages)"},
        {"/Pages naming an object the file lacks",
         rawPdf({"<< /Type /Catalog /Pages 9 0 R >>", kFont}),
         "ページの一覧を読み取れません (object 9 0: not found in the file)"},
        {"a tree whose only kid was damaged into words",
         rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0R] /Count 1 >>",
                 kFont}),
         "ページの一覧を読み取れません (object 2 0: unknown token while reading object; treating "
         "as string)"},
        {"a tree that claims three pages and holds none",
         rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 3 >>"}),
         "ページの一覧を読み取れません (object 2 0: no page found, /Count 3)"},
        {"the tree and its page in an object stream qpdf cannot decode",
         pagesInAnUndecodableObjectStream(),
         "ページの一覧を読み取れません (object 4 0: in object stream 3 0, whose /Filter "
         "/BrotliDecode qpdf cannot decode)"},
        {"a tree that loops, as before",
         rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] >>"}),
         "PDF として読み取れません (object 2 0: loop detected in /Pages structure)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        const fs::path source = dir.path / "a2.pdf";
        writeBytes(source, c.source);
        const std::string message = source.native() + ": " + c.why;
        try {
            stampedCopy(source.native(), (dir.path / "a2_pg.pdf").native(),
                        toRunSettings(FormValues{}), StampMode::TextAndPageNumbers);
            ADD_FAILURE() << "a copy was made";
        } catch (const CopyError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"a2.pdf"});

        // A bundle counts its files first: this one takes no number, and nothing is written.
        writePdf(dir.path / "a1.pdf", 2);
        writePdf(dir.path / "a3.pdf", 1);
        FormValues bundle;
        bundle.Val1 = true;
        bundle.options.count_label = true;
        bundle.options.pages_through = true;
        ChangeDir in(dir.path);
        std::ostringstream out;
        try {
            run(bundle, out);
            ADD_FAILURE() << "the bundle was stamped";
        } catch (const CopyError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(out.str(), "a2.pdfを読み込んでいます.\n");
        EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"a1.pdf", "a2.pdf", "a3.pdf"}));
    }
}

}  // namespace
}  // namespace morvane
