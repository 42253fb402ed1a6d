// What a reader navigates by, kept in the copy: links land on the words they lay over and lead
// where they led, the outline keeps its titles, nesting and state, the document keeps its title,
// and a viewer's page box shows the stamped numbers. Links and outline are read back by MuPDF and
// qpdf, the words under them by poppler.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <qpdf/JSON.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <regex>
#include <sstream>

#include "stamping/copy/page_preview.h"
#include "stamping/copy/stamped_copy.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

using Handle = QPDFObjectHandle;

// A word of Helvetica 12 at (x, y) and, when `link` is given, a link over it: its rectangle runs
// from 2 points left of the word and 4 below its baseline to 70 points right and 12 above.
struct PlacedWord {
    const char* text;
    double x, y;
    const char* link;  // the link's keys beyond its rectangle, as PDF text; "" for none
};

// Where the words of the three pages lie, and what their links say. "@1" stands for page 1's
// object, "@2" and "@3" likewise.
const std::vector<std::vector<PlacedWord>> kPages = {
    {{"Website", 72, 760, "/A << /S /URI /URI (https://example.com/) >>"},
     {"Chapter", 72, 720, "/Dest [@3 /XYZ 72 700 null]"},
     {"Named", 72, 680, "/A << /S /GoTo /D (sec.two) >>"},
     {"Old", 72, 640, "/Dest /Three"},
     {"Index", 72, 600, "/Dest [2 /Fit]"},
     {"Script", 72, 560, "/A << /S /JavaScript /JS (app.alert\\(1\\)) >>"},
     {"Hidden", 72, 520, "/F 2 /A << /S /URI /URI (https://example.com/hidden) >>"},
     {"Lost", 72, 480, "/Dest (no.such.name)"}},
    // Cropped to [50 100 550 700] and turned a quarter.
    {{"Target2", 100, 600, ""},
     {"Back", 100, 200, "/Dest [@1 /XYZ 72 760 null]"},
     {"Quads", 300, 400,
      "/A << /S /URI /URI (https://example.com/quads) >> /QuadPoints [298 411 340 411 298 397 340 "
      "397]"},
     {"Outside", 60, 720, "/Dest [@1 /Fit]"}},
    // A3 landscape: what lies right of 595.28 is cut off by an A4 copy page.
    {{"Target3", 72, 700, ""},
     {"Edge", 560, 400, "/A << /S /URI /URI (https://example.com/edge) >>"},
     {"Far", 900, 400, "/A << /S /URI /URI (https://example.com/far) >>"}},
};

std::string withPages(std::string text, const std::vector<QPDFPageObjectHelper>& pages) {
    for (size_t i = 0; i < pages.size(); ++i)
        text = std::regex_replace(text, std::regex("@" + std::to_string(i + 1)),
                                  pages[i].getObjectHandle().getObjGen().unparse(' ') + " R");
    return text;
}

// The outline: Part I (open) > Chapter 1, Chapter 2 (closed, red, bold) > Section 2.1; Part II,
// a URI; Broken, whose destination is a name nothing defines.
void addOutline(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages) {
    auto item = [&](const std::string& keys) {
        return pdf.makeIndirectObject(Handle::parse(&pdf, withPages("<< " + keys + " >>", pages)));
    };
    auto part1 = item("/Title (Part I) /Count 2 /Dest [@1 /XYZ 72 760 null]");
    auto chapter1 = item("/Title (Chapter 1) /Dest [@3 /XYZ 72 700 null]");
    auto chapter2 =
        item("/Title (Chapter 2) /Count -1 /C [1 0 0] /F 2 /A << /S /GoTo /D (sec.two) >>");
    auto section = item("/Title (Section 2.1) /Dest [@2 /FitH 600]");
    auto part2 = item("/Title (Part II) /A << /S /URI /URI (https://example.com/part-two) >>");
    auto broken = item("/Title (Broken) /Dest (no.such.name)");
    auto root = pdf.makeIndirectObject(Handle::parse("<< /Type /Outlines /Count 5 >>"));
    auto link = [](Handle parent, std::vector<Handle> kids) {
        parent.replaceKey("/First", kids.front());
        parent.replaceKey("/Last", kids.back());
        for (size_t k = 0; k < kids.size(); ++k) {
            kids[k].replaceKey("/Parent", parent);
            if (k > 0) kids[k].replaceKey("/Prev", kids[k - 1]);
            if (k + 1 < kids.size()) kids[k].replaceKey("/Next", kids[k + 1]);
        }
    };
    link(root, {part1, part2, broken});
    link(part1, {chapter1, chapter2});
    link(chapter2, {section});
    pdf.getRoot().replaceKey("/Outlines", root);
}

// Three pages a reader navigates (kPages), an outline, named destinations of both kinds,
// document information with a title, an XMP packet and roman page labels.
void writeNavigablePdf(const fs::path& file) {
    QPDF pdf;
    pdf.emptyPDF();
    auto font = pdf.makeIndirectObject(
        Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    const char* boxes[] = {"/MediaBox [0 0 595.28 841.89]",
                           "/MediaBox [0 0 600 800] /CropBox [50 100 550 700] /Rotate 90",
                           "/MediaBox [0 0 1190.55 841.89]"};
    for (size_t i = 0; i < kPages.size(); ++i) {
        std::string content;
        for (const auto& w : kPages[i])
            content += "BT /F1 12 Tf " + std::to_string(w.x) + " " + std::to_string(w.y) + " Td (" +
                       w.text + ") Tj ET\n";
        auto page = Handle::parse(std::string("<< /Type /Page ") + boxes[i] + " >>");
        page.replaceKey("/Resources", Handle::parse("<< >>"));
        page.getKey("/Resources").replaceKey("/Font", Handle::newDictionary({{"/F1", font}}));
        page.replaceKey("/Contents", pdf.newStream(content));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)),
                                            false);
    }
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (size_t i = 0; i < kPages.size(); ++i) {
        auto annots = Handle::newArray();
        for (const auto& w : kPages[i]) {
            if (!*w.link) continue;
            const std::string rect = "[" + std::to_string(w.x - 2) + " " + std::to_string(w.y - 4) +
                                     " " + std::to_string(w.x + 70) + " " +
                                     std::to_string(w.y + 12) + "]";
            annots.appendItem(pdf.makeIndirectObject(Handle::parse(
                &pdf, withPages("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " + rect +
                                    " " + w.link + " >>",
                                pages))));
        }
        pages[i].getObjectHandle().replaceKey("/Annots", annots);
    }
    auto root = pdf.getRoot();
    root.replaceKey(
        "/Names",
        Handle::parse(
            &pdf,
            withPages("<< /Dests << /Names [(sec.two) [@2 /XYZ 100 600 null]] >> >>", pages)));
    root.replaceKey("/Dests",
                    Handle::parse(&pdf, withPages("<< /Three << /D [@3 /FitH 700] >> >>", pages)));
    root.replaceKey("/PageLabels", Handle::parse("<< /Nums [0 << /S /r >>] >>"));
    auto xmp = pdf.newStream("<x:xmpmeta><pdfaid:part>1</pdfaid:part></x:xmpmeta>");
    xmp.getDict().replaceKey("/Type", Handle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", Handle::newName("/XML"));
    root.replaceKey("/Metadata", xmp);
    addOutline(pdf, pages);
    pdf.getTrailer().replaceKey(
        "/Info", pdf.makeIndirectObject(Handle::parse(
                     "<< /Title (Navigable sample) /Author (Morvane tests) /Subject (Links) "
                     "/Keywords (links, outline) /Producer (Some other tool) "
                     "/CreationDate (D:20000101000000Z) >>")));
    QPDFWriter writer(pdf, file.c_str());
    writer.setStaticID(true);
    writer.write();
}

// A link as MuPDF finds it: its page (from 1), its box with y down from the page's top edge, and
// where it leads, a URI or, within the document, "#page=N..." with the place on that page.
struct FoundLink {
    int page;
    double x0, y0, x1, y1;
    std::string target;
};

constexpr const char* kListLinks = R"(var doc = new PDFDocument(scriptArgs[0]);
for (var i = 0; i < doc.countPages(); ++i) {
  var links = doc.loadPage(i).getLinks();
  for (var k = 0; k < links.length; ++k)
    print((i + 1) + " " + links[k].bounds.join(" ") + " " + links[k].uri);
}
)";

std::vector<FoundLink> linksOf(const fs::path& pdf, const fs::path& scratch) {
    writeBytes(scratch / "links.js", kListLinks);
    const auto result =
        runCommand("mutool run " + shellQuoted(scratch / "links.js") + " " + shellQuoted(pdf));
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<FoundLink> links;
    std::istringstream lines(result.output);
    for (FoundLink l; lines >> l.page >> l.x0 >> l.y0 >> l.x1 >> l.y1 >> l.target;)
        links.push_back(l);
    return links;
}

// The page (from 1) and the point, y down from the top, of a link into the document as MuPDF
// gives it: "#page=3&zoom=nan,72,141.89".
struct Place {
    int page = 0;
    std::optional<std::pair<double, double>> point;
};
Place placeOf(const std::string& target) {
    static const std::regex form(R"(#page=(\d+)(?:&zoom=[^,]*,([-0-9.]+),([-0-9.]+))?.*)");
    std::smatch m;
    if (!std::regex_match(target, m, form)) return {};
    Place place{std::stoi(m[1]), std::nullopt};
    if (m[2].matched) place.point = {{std::stod(m[2]), std::stod(m[3])}};
    return place;
}

const testing::Word* wordOn(const TextLayout& layout, int page, const std::string& text) {
    for (const auto& w : layout.words)
        if (w.page == page - 1 && w.text == text) return &w;
    return nullptr;
}

bool around(const FoundLink& l, const testing::Word& w) {
    return l.x0 <= w.xMin && l.y0 <= w.yMin && l.x1 >= w.xMax && l.y1 >= w.yMax;
}

struct LinkCase {
    const char* meaning;
    int page;            // the copy's, from 1
    const char* word;    // the word the link lies over
    const char* target;  // a URI, or "" for a page of the copy
    int target_page;
    const char* target_word;  // where on that page it leads, or "" for the page as a whole
};

// The pages are A4, as without the option: the part of page 3 beyond A4 is cut off.
const LinkCase kKeptLinks[] = {
    {"a link to a URI", 1, "Website", "https://example.com/", 0, ""},
    {"a link to another page", 1, "Chapter", "", 3, "Target3"},
    {"a named destination of the name tree, on a turned page", 1, "Named", "", 2, "Target2"},
    {"a named destination of the catalog's /Dests", 1, "Old", "", 3, ""},
    {"a page given by its number", 1, "Index", "", 3, ""},
    {"a link on a turned and cropped page", 2, "Back", "", 1, "Website"},
    {"a link with quadrilaterals on a turned page", 2, "Quads", "https://example.com/quads", 0, ""},
    {"a link across the copy's edge, clipped there", 3, "Edge", "https://example.com/edge", 0, ""},
};
// Left out: a script, a hidden link, a name nothing defines, a link outside page 2's crop box,
// and one on the part of page 3 that the A4 page cuts off.
const int kLinksPerPage[] = {5, 2, 1};

TEST(Navigation, LinksLieOverTheirWordsAndLeadWhereTheyLed) {
    TempDir dir;
    writeNavigablePdf(dir.path / "a.pdf");
    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    const auto links = linksOf(copy, dir.path);
    const TextLayout words = readText(copy);
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(std::count_if(links.begin(), links.end(),
                                [&](const auto& l) { return l.page == page; }),
                  kLinksPerPage[page - 1])
            << "links on page " << page;
    for (const auto& c : kKeptLinks) {
        SCOPED_TRACE(c.meaning);
        const auto* word = wordOn(words, c.page, c.word);
        ASSERT_NE(word, nullptr);
        const auto link = std::find_if(links.begin(), links.end(), [&](const FoundLink& l) {
            return l.page == c.page && around(l, *word);
        });
        ASSERT_NE(link, links.end()) << "no link lies over " << c.word;
        if (*c.target) {
            EXPECT_EQ(link->target, c.target);
            continue;
        }
        const Place place = placeOf(link->target);
        EXPECT_EQ(place.page, c.target_page) << link->target;
        if (!*c.target_word) continue;
        const auto* target = wordOn(words, c.target_page, c.target_word);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(place.point) << link->target;
        const auto [x, y] = *place.point;
        EXPECT_TRUE(x > target->xMin - 2 && x < target->xMax + 2 && y > target->yMin - 2 &&
                    y < target->yMax + 2)
            << "leads to (" << x << ", " << y << "), not to " << c.target_word << " at ("
            << target->xMin << ", " << target->yMin << ")";
    }
    const auto edge = std::find_if(links.begin(), links.end(), [](const FoundLink& l) {
        return l.target == "https://example.com/edge";
    });
    ASSERT_NE(edge, links.end());
    EXPECT_NEAR(edge->x1, 595.28, 0.01) << "clipped at the A4 page's right edge";
}

// Dark pixels of a page rendered at 72 dpi within a box of points, y down from the top.
long inkWithin(const Gray& page, double x0, double y0, double x1, double y1) {
    long ink = 0;
    for (int y = std::max(0, int(y0)); y < std::min(page.height, int(y1) + 1); ++y)
        for (int x = std::max(0, int(x0)); x < std::min(page.width, int(x1) + 1); ++x)
            ink += page.at(x, page.height - 1 - y) < 128;
    return ink;
}

// Drawn as a viewer draws the copy, each link's rectangle holds its word whole: the ink within
// it is the ink of the rectangle grown by a line's height all round.
TEST(Navigation, RenderedLinksCoverTheirWords) {
    TempDir dir;
    writeNavigablePdf(dir.path / "a.pdf");
    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    for (int page = 1; page <= 3; ++page) {
        const Gray drawn = render(copy, page, 72, dir.path);
        for (const auto& l : linksOf(copy, dir.path)) {
            if (l.page != page) continue;
            SCOPED_TRACE("the link to " + l.target + " on page " + std::to_string(page));
            const long inside = inkWithin(drawn, l.x0, l.y0, l.x1, l.y1);
            EXPECT_GT(inside, 40) << "nothing drawn under the link";
            EXPECT_GE(inside, inkWithin(drawn, l.x0 - 12, l.y0 - 12, l.x1 + 12, l.y1 + 12) * 0.97)
                << "the word lies partly outside the link";
        }
    }
}

// The link on the turned page keeps its quadrilateral, turned with it, around its word.
TEST(Navigation, QuadrilateralsTurnWithThePage) {
    TempDir dir;
    writeNavigablePdf(dir.path / "a.pdf");
    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    const TextLayout words = readText(copy);
    const auto* word = wordOn(words, 2, "Quads");
    ASSERT_NE(word, nullptr);
    QPDF read;
    read.processFile(copy.c_str());
    auto page = QPDFPageDocumentHelper(read).getAllPages().at(1);
    const double height = page.getMediaBox().getArrayAsRectangle().ury;
    std::vector<double> quads;
    for (auto& a : page.getObjectHandle().getKey("/Annots").aitems())
        if (a.hasKey("/QuadPoints"))
            for (auto& v : a.getKey("/QuadPoints").aitems()) quads.push_back(v.getNumericValue());
    ASSERT_EQ(quads.size(), 8u);
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;  // y down, as poppler's
    for (size_t k = 0; k < 8; k += 2) {
        left = std::min(left, quads[k]);
        right = std::max(right, quads[k]);
        top = std::min(top, height - quads[k + 1]);
        bottom = std::max(bottom, height - quads[k + 1]);
    }
    EXPECT_TRUE(left <= word->xMin + 1 && right >= word->xMax - 1 && top <= word->yMin + 1 &&
                bottom >= word->yMax - 1)
        << "the quadrilateral [" << left << " " << top << " " << right << " " << bottom
        << "] misses its word at [" << word->xMin << " " << word->yMin << " " << word->xMax << " "
        << word->yMax << "]";
    EXPECT_LT(right - left, 20) << "a word turned upright is narrow";
}

// The items of a qpdf --json outline, one line each, nested by dots: the title, whether a
// parent is open, and the copy's page it leads to.
void describe(const JSON& items, const std::string& indent, std::string& out) {
    items.forEachArrayItem([&](JSON item) {
        std::string title, page;
        bool open = false;
        bool has_kids = false;
        JSON kids;
        item.forEachDictItem([&](const std::string& key, JSON value) {
            if (key == "title") value.getString(title);
            if (key == "destpageposfrom1") value.getNumber(page);
            if (key == "open") value.getBool(open);
            if (key == "kids") {
                kids = value;
                value.forEachArrayItem([&](JSON) { has_kids = true; });
            }
        });
        out += indent + title;
        if (has_kids) out += open ? ", open" : ", closed";
        if (!page.empty()) out += ", page " + page;
        out += "\n";
        if (has_kids) describe(kids, indent + ". ", out);
    });
}

JSON qpdfJson(const fs::path& pdf, const std::string& key) {
    const auto result = runCommand("qpdf --json --json-key=" + key + " " + shellQuoted(pdf));
    EXPECT_EQ(result.status, 0) << result.output;
    JSON found;
    JSON::parse(result.output).forEachDictItem([&](const std::string& k, JSON value) {
        if (k == key) found = value;
    });
    return found;
}

TEST(Navigation, TheOutlineKeepsItsTitlesNestingStateAndLooks) {
    TempDir dir;
    writeNavigablePdf(dir.path / "a.pdf");
    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    std::string outline;
    describe(qpdfJson(copy, "outlines"), "", outline);
    EXPECT_EQ(outline,
              "Part I, open, page 1\n"
              ". Chapter 1, page 3\n"
              ". Chapter 2, closed, page 2\n"
              ". . Section 2.1, page 2\n"
              "Part II\n"
              "Broken\n");

    QPDF read;
    read.processFile(copy.c_str());
    auto root = read.getRoot().getKey("/Outlines");
    EXPECT_EQ(root.getKey("/Count").getIntValue(), 5) << "the items a viewer lists at first";
    auto part1 = root.getKey("/First");
    auto chapter2 = part1.getKey("/Last");
    EXPECT_EQ(chapter2.getKey("/C").unparse(), "[ 1 0 0 ]");
    EXPECT_EQ(chapter2.getKey("/F").getIntValue(), 2);
    auto part2 = part1.getKey("/Next");
    EXPECT_EQ(part2.getKey("/A").getKey("/URI").getStringValue(), "https://example.com/part-two");
}

TEST(Navigation, TheCopyKeepsTheSourcesTitleButNotItsProducerDatesOrMetadata) {
    TempDir dir;
    writeNavigablePdf(dir.path / "a.pdf");
    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    const auto info = runCommand("pdfinfo -rawdates " + shellQuoted(copy));
    for (const char* line :
         {"Title:           Navigable sample\n", "Author:          Morvane tests\n",
          "Subject:         Links\n", "Keywords:        links, outline\n",
          "Producer:        Morvane\n", "Metadata Stream: no\n"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << " in\n" << info.output;
    EXPECT_EQ(info.output.find("D:2000"), std::string::npos) << "the source's date";
    EXPECT_NE(info.output.find("CreationDate:    D:"), std::string::npos) << info.output;
}

// Each page's label as qpdf reads it: its prefix and, for decimal labels, its number.
std::vector<std::string> labelsOf(const fs::path& pdf) {
    std::vector<std::string> labels;
    qpdfJson(pdf, "pages").forEachArrayItem([&](JSON page) {
        std::string label;
        page.forEachDictItem([&](const std::string& key, JSON value) {
            if (key != "label") return;
            std::string style, number;
            value.forEachDictItem([&](const std::string& k, JSON v) {
                if (k == "/P") v.getString(label);
                if (k == "/S") v.getString(style);
                if (k == "/St") v.getNumber(number);
            });
            label = label.empty() ? "" : label.substr(2);  // qpdf writes strings as "u:..."
            // A label's number starts at 1: a viewer need not show a smaller one.
            if (!number.empty() && std::stoll(number) < 1) label += "(no number " + number + ")";
            if (style == "/D") label += number;
            if (style == "/r") label += "roman " + number;
        });
        labels.push_back(label);
    });
    return labels;
}

struct LabelCase {
    const char* meaning;
    StampMode mode;
    int start_pg;
    std::vector<std::string> labels;
};

TEST(Navigation, PageLabelsShowTheStampedNumbers) {
    const LabelCase cases[] = {
        {"from 1", StampMode::PageNumbers, 1, {"1", "2", "3"}},
        {"from 5, with the label too", StampMode::TextAndPageNumbers, 5, {"5", "6", "7"}},
        {"from 0, which a label's number cannot be", StampMode::PageNumbers, 0, {"0", "1", "2"}},
        {"from -1", StampMode::PageNumbers, -1, {"-1", "0", "1"}},
        {"no numbers: the source's labels", StampMode::Text, 5, {"roman 1", "roman 2", "roman 3"}},
    };
    TempDir dir;
    writeNavigablePdf(dir.path / "a.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        RunSettings settings = stampOffPage();
        settings.start_pg = c.start_pg;
        EXPECT_EQ(labelsOf(checkedCopy(dir.path / "a.pdf", settings, c.mode)), c.labels);
    }
}

// The preview holds one page: its links to other pages lead nowhere there, and go.
TEST(Navigation, APreviewKeepsOnlyTheLinksItsPageCanFollow) {
    TempDir dir;
    writeNavigablePdf(dir.path / "a.pdf");
    writeBytes(dir.path / "preview.pdf", stampedPagePreview((dir.path / "a.pdf").native(), 2,
                                                            stampOffPage(), StampMode::PageNumbers)
                                             .pdf);
    std::vector<std::string> targets;
    for (const auto& l : linksOf(dir.path / "preview.pdf", dir.path)) targets.push_back(l.target);
    EXPECT_EQ(targets, std::vector<std::string>{"https://example.com/edge"});
    const auto preview = stampedPagePreview((dir.path / "a.pdf").native(), 0, stampOffPage(),
                                            StampMode::PageNumbers);
    writeBytes(dir.path / "preview.pdf", preview.pdf);
    targets.clear();
    for (const auto& l : linksOf(dir.path / "preview.pdf", dir.path)) targets.push_back(l.target);
    EXPECT_EQ(targets, std::vector<std::string>{"https://example.com/"});
}

// Damaged files can make an outline's items or a name tree's nodes lead back to themselves:
// qpdf's own outline reader of this version walks such items for ever. Each is read once, and a
// link whose name cannot be looked up is left out; the copy is made.
TEST(Navigation, ItemsAndNamesThatLoopBackAreReadOnce) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    QPDF pdf;
    pdf.processFile((dir.path / "a.pdf").c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    auto item = [&](const char* title) {
        return pdf.makeIndirectObject(Handle::parse("<< /Title (" + std::string(title) + ") >>"));
    };
    auto top = item("Top"), first = item("First"), second = item("Second");
    top.replaceKey("/First", first);
    top.replaceKey("/Count", Handle::newInteger(2));
    first.replaceKey("/Next", second);
    second.replaceKey("/Next", first);  // back to the first kid
    second.replaceKey("/First", top);   // and up to its own parent
    auto root = pdf.makeIndirectObject(Handle::parse("<< /Type /Outlines >>"));
    root.replaceKey("/First", top);
    top.replaceKey("/Next", top);
    pdf.getRoot().replaceKey("/Outlines", root);
    auto node = pdf.makeIndirectObject(Handle::newDictionary());
    node.replaceKey("/Kids", Handle::newArray({node}));
    pdf.getRoot().replaceKey("/Names", Handle::newDictionary({{"/Dests", node}}));
    page.replaceKey("/Annots", Handle::parse("[<< /Type /Annot /Subtype /Link /Rect [0 0 99 99] "
                                             "/Dest (somewhere) >>]"));
    rewritePdf(pdf, dir.path / "a.pdf");

    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    std::string outline;
    describe(qpdfJson(copy, "outlines"), "", outline);
    EXPECT_EQ(outline, "Top, open\n. First\n. Second\n");
    EXPECT_TRUE(linksOf(copy, dir.path).empty());
}

// A link on a layer keeps the layer and its own flags, whether it draws an appearance of its
// own or not, so that the copy's viewer shows or hides it with the layer as the source's does.
// What a link on a layer the document opens hidden draws stays out of the page.
TEST(Navigation, LinksOnLayersKeepTheirLayerAndFlags) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    QPDF pdf;
    pdf.processFile((dir.path / "a.pdf").c_str());
    auto shown = pdf.makeIndirectObject(Handle::parse("<< /Type /OCG /Name (Shown) >>"));
    auto hidden = pdf.makeIndirectObject(Handle::parse("<< /Type /OCG /Name (Hidden) >>"));
    auto properties = Handle::parse("<< /D << >> >>");
    properties.replaceKey("/OCGs", Handle::newArray({shown, hidden}));
    properties.getKey("/D").replaceKey("/OFF", Handle::newArray({hidden}));
    pdf.getRoot().replaceKey("/OCProperties", properties);
    auto helv = pdf.makeIndirectObject(
        Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    const struct {
        const char* uri;
        Handle layer;
        const char* drawn;  // the word its own appearance shows, or none
    } cases[] = {
        {"https://example.com/drawn-hidden", hidden, "DrawnHidden"},
        {"https://example.com/plain-hidden", hidden, nullptr},
        {"https://example.com/drawn-shown", shown, "DrawnShown"},
        {"https://example.com/plain-shown", shown, nullptr},
    };
    auto annots = Handle::newArray();
    int y = 700;
    for (const auto& c : cases) {
        auto link = Handle::parse("<< /Type /Annot /Subtype /Link /F 4 /Border [0 0 0] /Rect [72 " +
                                  std::to_string(y) + " 272 " + std::to_string(y + 20) +
                                  "] /A << /S /URI /URI (" + c.uri + ") >> >>");
        link.replaceKey("/OC", c.layer);
        if (c.drawn) {
            auto appearance =
                pdf.newStream("BT /Helv 14 Tf 2 4 Td (" + std::string(c.drawn) + ") Tj ET");
            appearance.getDict().replaceKey("/BBox", Handle::parse("[0 0 200 20]"));
            appearance.getDict().replaceKey(
                "/Resources",
                Handle::newDictionary({{"/Font", Handle::newDictionary({{"/Helv", helv}})}}));
            link.replaceKey("/AP", Handle::newDictionary({{"/N", appearance}}));
        }
        annots.appendItem(pdf.makeIndirectObject(link));
        y -= 40;
    }
    QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle().replaceKey("/Annots", annots);
    rewritePdf(pdf, dir.path / "a.pdf");

    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    QPDF read;
    read.processFile(copy.c_str());
    std::map<std::string, QPDFAnnotationObjectHelper> kept;
    for (auto& a : QPDFPageDocumentHelper(read).getAllPages().at(0).getAnnotations("/Link"))
        kept.emplace(a.getObjectHandle().getKey("/A").getKey("/URI").getStringValue(), a);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        ASSERT_TRUE(kept.contains(c.uri)) << "left out";
        EXPECT_EQ(kept.at(c.uri).getFlags(), 4);
        EXPECT_TRUE(kept.at(c.uri).getObjectHandle().getKey("/OC").isDictionary());
    }
    const std::string text = runCommand("pdftotext " + shellQuoted(copy) + " -").output;
    EXPECT_NE(text.find("DrawnShown"), std::string::npos) << text;
    EXPECT_EQ(text.find("DrawnHidden"), std::string::npos) << text;
}

// Three pages of writePdf, then `change`, given the document and its pages' objects.
void writeChanged(const fs::path& file,
                  const std::function<void(QPDF& pdf, std::vector<Handle>& pages)>& change) {
    writePdf(file, 3);
    QPDF pdf;
    pdf.processFile(file.c_str());
    std::vector<Handle> pages;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages())
        pages.push_back(page.getObjectHandle());
    change(pdf, pages);
    rewritePdf(pdf, file);
}

// text with "@1" to "@3" for the pages' objects, "@C" for the catalog and "@T" for the page tree.
std::string withObjects(std::string text, QPDF& pdf, const std::vector<Handle>& pages) {
    auto reference = [](Handle h) { return h.getObjGen().unparse(' ') + " R"; };
    for (size_t i = 0; i < pages.size(); ++i)
        text =
            std::regex_replace(text, std::regex("@" + std::to_string(i + 1)), reference(pages[i]));
    text = std::regex_replace(text, std::regex("@C"), reference(pdf.getRoot()));
    return std::regex_replace(text, std::regex("@T"), reference(pdf.getRoot().getKey("/Pages")));
}

struct ReaderLinkCase {
    const char* meaning;
    const char* keys;  // the link's, beyond its type and rectangle
    // What the copy's link is: "page N", "uri ...", "named /N", then ", quads" where it keeps
    // its quadrilaterals and the keys it keeps of /C, /OC, /Border and /BS; "" where it is left
    // out.
    const char* kept;
};

// Names of the tree as real files hold them: (b.unsorted) after (c.unsorted), and (b.outside)
// in the second node, whose /Limits run from (n) to (z). Readers find them all.
constexpr const char* kNameTree =
    "<< /Kids [<< /Limits [(a) (m)] /Names [(a.sorted) [@1 /Fit] (c.unsorted) [@3 /Fit] "
    "(b.unsorted) [@2 /Fit]] >> << /Limits [(n) (z)] /Names [(b.outside) [@3 /Fit] (n.sorted) "
    "[@2 /Fit]] >>] >>";

const ReaderLinkCase kLinkCases[] = {
    {"a name of a node in order", "/Dest (n.sorted)", "page 2"},
    {"a name of a name tree out of order", "/Dest (b.unsorted)", "page 2"},
    {"a name outside its node's /Limits", "/A << /S /GoTo /D (b.outside) >>", "page 3"},
    {"a name nothing defines", "/Dest (no.such.name)", ""},
    {"the next page", "/A << /S /Named /N /NextPage >>", "named /NextPage"},
    {"the last page", "/A << /S /Named /N /LastPage >>", "named /LastPage"},
    {"a named action that prints", "/A << /S /Named /N /Print >>", ""},
    {"a script as a URI", "/A << /S /URI /URI (javascript:app.alert\\(1\\)) >>", ""},
    {"a script as a URI, in capitals after spaces", "/A << /S /URI /URI (  JavaScript:x) >>", ""},
    {"a script as a URI broken by a tab", "/A << /S /URI /URI (java\\tscript:x) >>", ""},
    {"a local file", "/A << /S /URI /URI (FILE:///etc/passwd) >>", ""},
    {"a web address that mentions file:", "/A << /S /URI /URI (https://example.com/?q=file:x) >>",
     "uri https://example.com/?q=file:x"},
    {"quadrilaterals within the rectangle",
     "/Dest [@2 /Fit] /QuadPoints [80 @top 200 @top 80 @bottom 200 @bottom]", "page 2, quads"},
    {"a quadrilateral outside the rectangle: readers take the rectangle",
     "/Dest [@2 /Fit] /QuadPoints [80 @top 200 @top 80 @bottom 200 @bottom 0 10 10 10 0 0 10 0]",
     "page 2"},
    {"a quadrilateral at 10^400",
     "/Dest [@2 /Fit] /QuadPoints [80 @top 200 @top 80 @huge 200 @bottom]", "page 2"},
    {"a colour", "/Dest [@3 /Fit] /C [1 0 0]", "page 3, /C [ 1 0 0 ]"},
    {"a colour naming the catalog", "/Dest [@3 /Fit] /C @C", "page 3"},
    {"a layer naming the catalog", "/Dest [@3 /Fit] /OC @C", "page 3"},
    {"a border whose dashes name the page tree", "/Dest [@3 /Fit] /Border [0 0 1 @T]", "page 3"},
    {"a border style whose width names the catalog", "/Dest [@3 /Fit] /BS << /W @C /S /D >>",
     "page 3, /BS << /S /D >>"},
};

// Each case's link on the first page, by the bottom of its rectangle.
double bottomOf(size_t k) { return 800 - 28.0 * static_cast<double>(k); }

// The copy's link whose rectangle starts at bottom, as ReaderLinkCase::kept describes it.
std::string linkAt(QPDF& copy, double bottom) {
    std::vector<QPDFObjGen> pages;
    for (auto& page : QPDFPageDocumentHelper(copy).getAllPages())
        pages.push_back(page.getObjectHandle().getObjGen());
    auto first = QPDFPageDocumentHelper(copy).getAllPages().at(0).getObjectHandle();
    if (!first.hasKey("/Annots")) return "";
    for (auto link : first.getKey("/Annots").aitems()) {
        if (std::abs(link.getKey("/Rect").getArrayItem(1).getNumericValue() - bottom) > 0.01)
            continue;
        std::string kept;
        if (link.hasKey("/Dest")) {
            const auto target = link.getKey("/Dest").getArrayItem(0).getObjGen();
            kept = "page " + std::to_string(std::find(pages.begin(), pages.end(), target) -
                                            pages.begin() + 1);
        } else if (link.getKey("/A").getKey("/S").isNameAndEquals("/URI")) {
            kept = "uri " + link.getKey("/A").getKey("/URI").getStringValue();
        } else {
            kept = "named " + link.getKey("/A").getKey("/N").getName();
        }
        if (link.hasKey("/QuadPoints")) kept += ", quads";
        for (const char* key : {"/C", "/OC", "/Border", "/BS"})
            if (link.hasKey(key))
                kept += std::string(", ") + key + " " + link.getKey(key).unparse();
        return kept;
    }
    return "";
}

// A link keeps only what a reader follows within the document or to the web, where readers take
// it: names are found however their tree is ordered, and quadrilaterals readers would not use
// give way to the rectangle. Of its looks it keeps only values of the kind each key allows.
TEST(Navigation, LinksLeadWhereReadersTakeThemAndCarryNothingElse) {
    TempDir dir;
    writeChanged(dir.path / "a.pdf", [](QPDF& pdf, std::vector<Handle>& pages) {
        auto annots = Handle::newArray();
        for (size_t k = 0; k < std::size(kLinkCases); ++k) {
            const double bottom = bottomOf(k);
            std::string keys = kLinkCases[k].keys;
            keys = std::regex_replace(keys, std::regex("@top"), std::to_string(bottom + 20));
            keys = std::regex_replace(keys, std::regex("@bottom"), std::to_string(bottom));
            keys =
                std::regex_replace(keys, std::regex("@huge"), "1" + std::string(400, '0') + ".0");
            annots.appendItem(pdf.makeIndirectObject(Handle::parse(
                &pdf,
                withObjects("<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(bottom) +
                                " 300 " + std::to_string(bottom + 20) + "] " + keys + " >>",
                            pdf, pages))));
        }
        pages[0].replaceKey("/Annots", annots);
        pdf.getRoot().replaceKey(
            "/Names", Handle::newDictionary(
                          {{"/Dests", Handle::parse(&pdf, withObjects(kNameTree, pdf, pages))}}));
    });
    const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
    QPDF read;
    read.processFile(copy.c_str());
    for (size_t k = 0; k < std::size(kLinkCases); ++k) {
        SCOPED_TRACE(kLinkCases[k].meaning);
        EXPECT_EQ(linkAt(read, bottomOf(k)), kLinkCases[k].kept);
    }
    int catalogs = 0, trees = 0;
    for (auto& object : read.getAllObjects()) {
        catalogs += object.isDictionaryOfType("/Catalog");
        trees += object.isDictionaryOfType("/Pages");
    }
    EXPECT_EQ(catalogs, 1) << "the source's catalog came along";
    EXPECT_EQ(trees, 1) << "the source's page tree came along";
}

struct OpeningCase {
    const char* meaning;
    const char* catalog_keys;
    bool outline;
    const char* page_mode;  // the copy's, or "" for none
    const char* page_layout;
};

// A copy opens as its source asks, where it holds what the source would show: the bookmarks
// pane beside its outline, pages laid out side by side.
TEST(Navigation, TheCopyOpensAsTheSourceAsks) {
    const OpeningCase cases[] = {
        {"the bookmarks pane with the outline", "/PageMode /UseOutlines", true, "/UseOutlines", ""},
        {"no bookmarks pane without an outline", "/PageMode /UseOutlines", false, "", ""},
        {"thumbnails the copy lacks", "/PageMode /UseThumbs", true, "", ""},
        {"pages side by side", "/PageLayout /TwoColumnLeft /PageMode /UseOutlines", true,
         "/UseOutlines", "/TwoColumnLeft"},
        {"a layout no reader knows", "/PageLayout /Sideways", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeChanged(dir.path / "a.pdf", [&](QPDF& pdf, std::vector<Handle>& pages) {
            auto root = pdf.getRoot();
            for (auto& [key, value] :
                 Handle::parse(std::string("<< ") + c.catalog_keys + " >>").getDictAsMap())
                root.replaceKey(key, value);
            if (!c.outline) return;
            // Its colour names the catalog, which the copy does not take through it.
            auto item = pdf.makeIndirectObject(Handle::parse(
                &pdf, withObjects("<< /Title (Only) /Dest [@2 /Fit] /C @C >>", pdf, pages)));
            auto outlines = pdf.makeIndirectObject(Handle::parse("<< /Type /Outlines /Count 1 >>"));
            outlines.replaceKey("/First", item);
            outlines.replaceKey("/Last", item);
            item.replaceKey("/Parent", outlines);
            root.replaceKey("/Outlines", outlines);
        });
        const fs::path copy = checkedCopy(dir.path / "a.pdf", stampOffPage());
        QPDF read;
        read.processFile(copy.c_str());
        auto root = read.getRoot();
        auto name = [&](const char* key) {
            return root.hasKey(key) ? root.getKey(key).getName() : std::string();
        };
        EXPECT_EQ(name("/PageMode"), c.page_mode);
        EXPECT_EQ(name("/PageLayout"), c.page_layout);
        if (c.outline) {
            EXPECT_FALSE(root.getKey("/Outlines").getKey("/First").hasKey("/C"))
                << "an outline item's colour named the catalog";
        }
    }
}

struct SourceLabelCase {
    const char* meaning;
    const char* nums;
    std::vector<std::string> labels;
    std::vector<std::string> told;  // each warning's detail
};

// A copy without page numbers keeps the source's page labels, those readers can use: a reader
// may refuse a document's labels whole for one range it cannot.
TEST(Navigation, ACopyKeepsOnlyThePageLabelsReadersCanUse) {
    const SourceLabelCase cases[] = {
        {"ranges of every style",
         "[0 << /S /r >> 1 << /S /D /P (A-) /St 5 >> 2 << /P (Cover) >>]",
         {"roman 1", "A-5", "Cover"},
         {}},
        {"a first number below 1",
         "[0 << /S /D >> 1 << /S /D /St -5 >>]",
         {"1", "2", "3"},
         {"the range from page 2: first number -5"}},
        {"a first number of 0",
         "[0 << /S /D /St 0 >> 2 << /S /r >>]",
         {"", "", "roman 1"},
         {"the range from page 1: first number 0"}},
        {"a style no reader knows",
         "[0 << /S /D >> 1 << /S /Q >>]",
         {"1", "2", "3"},
         {"the range from page 2: style /Q"}},
        {"ranges out of order",
         "[2 << /S /r >> 0 << /S /D >>]",
         {"", "", "roman 1"},
         {"the range from page 1 comes after the range from page 3"}},
        {"a range given twice alike", "[0 << /S /D >> 0 << /S /D >>]", {"1", "2", "3"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeChanged(dir.path / "a.pdf", [&](QPDF& pdf, std::vector<Handle>&) {
            pdf.getRoot().replaceKey("/PageLabels",
                                     Handle::parse(std::string("<< /Nums ") + c.nums + " >>"));
        });
        const fs::path copy = dir.path / "a_int.pdf";
        const auto unread = stampedCopy((dir.path / "a.pdf").native(), copy.native(),
                                        stampOffPage(), StampMode::Text);
        EXPECT_EQ(labelsOf(copy), c.labels);
        std::vector<std::string> told;
        for (const auto& part : unread) {
            EXPECT_EQ(part.part, DocumentPart::PageLabels);
            told.push_back(part.detail);
        }
        EXPECT_EQ(told, c.told);
    }
}

std::string outlineOf(const fs::path& pdf) {
    return runCommand("mutool show " + shellQuoted(pdf) + " outline").output;
}

// A real book of 196 A4 pages: its 8 bookmarks (90 items in all) and 320 links, 291 of them
// through named destinations, lead where the source's do, as MuPDF follows them.
TEST(Navigation, ARealBookKeepsItsBookmarksAndLinks) {
    const fs::path corpus = corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
    const fs::path source = corpus / "pdfcpu_ecstr11-01.pdf";
    TempDir dir;
    const fs::path copy = dir.path / "book_pg.pdf";
    stampedCopy(source.native(), copy.native(), stampOffPage(), StampMode::PageNumbers);
    const std::string outline = outlineOf(copy);
    EXPECT_EQ(outline, outlineOf(source));
    std::istringstream lines(outline);
    int top_level = 0;
    for (std::string line; std::getline(lines, line);)
        top_level += line.size() > 2 && line[1] == '\t' && line[2] == '"';
    EXPECT_EQ(top_level, 8);
    auto listed = [&](const fs::path& pdf) {
        std::ostringstream out;
        for (const auto& l : linksOf(pdf, dir.path))
            out << l.page << " [" << l.x0 << " " << l.y0 << " " << l.x1 << " " << l.y1 << "] "
                << l.target << "\n";
        return out.str();
    };
    const std::string links = listed(copy);
    EXPECT_EQ(std::count(links.begin(), links.end(), '\n'), 320);
    EXPECT_EQ(links, listed(source));
}

}  // namespace
}  // namespace morvane
