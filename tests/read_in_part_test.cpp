// Sources that qpdf reads only in part: the copy shows what can be read, as viewers do, and the
// run says what it could not show, naming the file and the page, on standard error and to the
// window. Pages of damaged page trees are those both qpdf and poppler take for pages.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include "stamping/copy/stamped_copy.h"
#include "stamping/messages.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/fuzz/copy_reads_back.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// Two pages: the first intact, showing "Intact"; the second showing "Second" and whatever
// second_page adds to its dictionary, with `more` objects from number 8 on. Object 3 is the
// second page, 7 its content. The catalog holds catalog_keys, the trailer trailer_keys.
std::string twoPages(const std::string& second_page, const std::vector<std::string>& more = {},
                     const std::string& catalog_keys = "", const std::string& trailer_keys = "") {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_keys + " >>",
        "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 7 0 R " + second_page +
            " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 5 0 R"
        " >> >> /Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        pdfStream("", "BT /F1 24 Tf 40 200 Td (Intact) Tj ET"),
        pdfStream("", "/X1 Do BT /F1 24 Tf 40 100 Td (Second) Tj ET")};
    objects.insert(objects.end(), more.begin(), more.end());
    return rawPdf(objects, trailer_keys);
}

const std::string kFont = "/Resources << /Font << /F1 5 0 R >> /XObject << /X1 8 0 R >> >>";
std::string form(const std::string& extra_keys) {
    return pdfStream(
        "/Type /XObject /Subtype /Form /BBox [0 0 400 400] /Resources << /Font << /F1 "
        "5 0 R >> >> " +
            extra_keys,
        "BT /F1 24 Tf 40 300 Td (Formtext) Tj ET");
}

struct RunResult {
    std::string out, err;
    std::vector<std::string> told;  // the lines the run passed to its progress
    std::string detail;             // and the account under them
};

RunResult runIn(const fs::path& folder, const FormValues& form = {}) {
    struct Listening : RunProgress {
        void readInPart(const std::vector<std::string>& told, const std::string& account) override {
            lines.insert(lines.end(), told.begin(), told.end());
            detail += account;
        }
        std::vector<std::string> lines;
        std::string detail;
    } progress;
    ChangeDir in(folder);
    std::ostringstream out, err;
    run(form, out, err, progress);
    return {out.str(), err.str(), progress.lines, progress.detail};
}

std::string wordsOf(const fs::path& pdf, int page) {
    std::string words;
    for (const auto& w : readText(pdf).wordsOnPage(page)) words += w.text + " ";
    return words;
}

struct DamageCase {
    const char* meaning;
    std::string source;
    std::string account;  // what the warning says of the object, in qpdf's words
};

TEST(ReadInPart, WhatCannotBeReadIsNamedWithItsFileAndPage) {
    const DamageCase cases[] = {
        {"a form XObject holding an integer of 20 digits",
         twoPages(kFont, {form("/StructParents 12345678901234567890")}),
         "object 8 0: error reading object: overflow/underflow converting 12345678901234567890"},
        {"a page dictionary nested 5,000 levels deep",
         twoPages(kFont + " /Deep " + std::string(5000, '[') + std::string(5000, ']'), {form("")}),
         "object 3 0: ignoring excessively deeply nested data structure"},
        {"a font resource named with #00", twoPages("/Resources << /Font << /F#001 5 0 R >> >>"),
         "object 3 0: null character not allowed in name token"},
        // qpdf keeps the value under a made-up key, which the copy keeps too.
        {"a page's resources holding a number where a key belongs",
         twoPages("/Resources << /Font << /F1 5 0 R >> /XObject << /X1 8 0 R >> 12 >>", {form("")}),
         "object 3 0: expected dictionary key but found non-name object"},
        {"a form XObject's stream dictionary holding a number where a key belongs",
         twoPages(kFont, {form("12")}),
         "object 8 0: expected dictionary key but found non-name object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeBytes(dir.path / "a.pdf", c.source);
        const RunResult r = runIn(dir.path);
        EXPECT_EQ(r.out,
                  "a.pdfを読み込んでいます.\na_pg.pdfにページ番号を追加しました.\n"
                  "ページ番号の追加が完了しました.\n")
            << "standard output is as for any file";
        const std::string line = "警告: " + (dir.path / "a.pdf").native() +
                                 ": 2 ページ目の内容の一部を読み取れませんでした.";
        ASSERT_EQ(r.told, std::vector<std::string>{line}) << "the window is told the line printed";
        EXPECT_EQ(r.detail.rfind(c.account, 0), 0u) << r.detail;
        const std::string told = line + "\n  (" + r.detail + ")\n";
        EXPECT_EQ(r.err.rfind(told, 0), 0u) << r.err;
        // Nothing else is said, but where the damage took the page's size with it: a page
        // without one is Letter-sized, which A4 cuts off.
        const std::string rest = r.err.substr(std::min(told.size(), r.err.size()));
        if (!rest.empty()) {
            EXPECT_EQ(rest, "警告: " + (dir.path / "a.pdf").native() +
                                ": 1 ページが A4 に収まらず、はみ出した部分が切り取られました.\n");
        }

        const fs::path copy = dir.path / "a_pg.pdf";
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
        EXPECT_EQ(copyReadsBack((dir.path / "a.pdf").native(), copy.native()), "");
        EXPECT_NE(wordsOf(copy, 0).find("Intact"), std::string::npos) << "the intact page is kept";
        EXPECT_NE(wordsOf(copy, 1).find("2"), std::string::npos) << "the damaged page is numbered";
    }
}

// A link's colour refers to an object qpdf cannot read; the second page's resources, an object
// of their own, are written while the first page is. The gap is the first page's.
TEST(ReadInPart, AGapInALinkIsToldForTheLinksPage) {
    TempDir dir;
    writeBytes(dir.path / "a.pdf",
               rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 6 0 R"
                       " /Resources << /Font << /F1 5 0 R >> >> /Annots [7 0 R] >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 6 0 R"
                       " /Resources 8 0 R >>",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       pdfStream("", "BT /F1 24 Tf 40 200 Td (Linked) Tj ET"),
                       "<< /Type /Annot /Subtype /Link /Rect [40 190 200 230] /C [1 0 9 0 R]"
                       " /A << /S /URI /URI (https://example.org/) >> >>",
                       "<< /Font << /F1 5 0 R >> >>", "<< /X 12345678901234567890 >>"}));
    const RunResult r = runIn(dir.path);
    EXPECT_EQ(r.err, "警告: " + (dir.path / "a.pdf").native() +
                         ": 1 ページ目の内容の一部を読み取れませんでした.\n"
                         "  (object 9 0: error reading object: overflow/underflow converting "
                         "12345678901234567890 to 64-bit integer)\n");
}

constexpr const char* kHuge = "99999999999999999999";
const std::string kHugeAccount =
    std::string("error reading object: overflow/underflow converting ") + kHuge +
    " to 64-bit integer";

std::string outlineTitles(const fs::path& pdf) {
    std::string titles;
    std::istringstream lines(runCommand("mutool show " + shellQuoted(pdf) + " outline").output);
    for (std::string line; std::getline(lines, line);)
        if (const auto at = line.find('"'); at != std::string::npos)
            titles += line.substr(at + 1, line.find('"', at + 1) - at - 1) + " ";
    return titles;
}

std::string documentTitle(const fs::path& pdf) {
    const std::string info = runCommand("pdfinfo " + shellQuoted(pdf)).output;
    const auto at = info.find("Title:");
    return at == std::string::npos ? "" : info.substr(at + 6, info.find('\n', at) - at - 6);
}

struct PartCase {
    const char* meaning;
    std::string source;
    bool label_only;
    std::string part;  // what the warning names, up to its detail
    std::string account;
    std::function<std::string(const fs::path& copy)> kept;
    std::string expected_kept;
};

// Objects qpdf drops whole (it reads none that holds an integer beyond 64 bits) are told, each
// for the part of the document that lost it: what no page holds is named as the part it is.
TEST(ReadInPart, WhatTheDocumentLosesIsNamedAsItsPart) {
    const std::vector<std::string> outline = {
        form(""),
        "<< /Type /Outlines /First 10 0 R /Last 13 0 R /Count 4 >>",
        "<< /Title (A) /Parent 9 0 R /Next 11 0 R /Dest [4 0 R /Fit] >>",
        "<< /Title (B) /Parent 9 0 R /Prev 10 0 R /Next 12 0 R /Count " + std::string(kHuge) +
            " >>",
        "<< /Title (C) /Parent 9 0 R /Prev 11 0 R /Next 13 0 R /Dest [3 0 R /Fit] >>",
        "<< /Title (D) /Parent 9 0 R /Prev 12 0 R >>"};
    const PartCase cases[] = {
        {"an outline item: the items after it are found from the last one back",
         twoPages(kFont, outline, "/Outlines 9 0 R"), false, "しおり",
         "object 11 0: " + kHugeAccount, outlineTitles, "A C D "},
        {"the document information",
         twoPages(kFont, {form(""), "<< /Title (Lost title) /Pages " + std::string(kHuge) + " >>"},
                  "", "/Info 9 0 R"),
         false, "文書情報", "object 9 0: " + kHugeAccount, documentTitle, ""},
        {"a link",
         twoPages(kFont + " /Annots [9 0 R]",
                  {form(""),
                   "<< /Type /Annot /Subtype /Link /Rect [0 0 99 99] /A << /S /URI /URI "
                   "(https://example.com/) >> /StructParent " +
                       std::string(kHuge) + " >>"}),
         false, "2 ページ目の内容", "object 9 0: " + kHugeAccount, outlineTitles, ""},
        {"a layer no page's content is marked with",
         twoPages(kFont,
                  {form(""), "<< /Type /OCG /Name (Notes) /Intent " + std::string(kHuge) + " >>"},
                  "/OCProperties << /OCGs [9 0 R] /D << /Order [9 0 R] >> >>"),
         false, "レイヤー", "object 9 0: " + kHugeAccount, outlineTitles, ""},
        {"page labels no reader can use, in a copy that keeps the source's",
         twoPages(kFont, {form("")},
                  "/PageLabels << /Nums [0 << /S /D >> 1 << /S /D /St -5 >>] >>"),
         true, "ページラベル", "the range from page 2: first number -5", outlineTitles, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writeBytes(dir.path / "a.pdf", c.source);
        FormValues form;
        form.Val1 = c.label_only;
        form.Val2 = !c.label_only;
        const RunResult r = runIn(dir.path, form);
        EXPECT_EQ(r.err, "警告: " + (dir.path / "a.pdf").native() + ": " + c.part +
                             "の一部を読み取れませんでした.\n  (" + c.account + ")\n");
        const fs::path copy = dir.path / (c.label_only ? "a_int.pdf" : "a_pg.pdf");
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
        EXPECT_EQ(c.kept(copy), c.expected_kept);
    }
}

// The pages a copy lost, as a warning writes them: ranges in order, each page once, and no more
// than a line's worth of them.
TEST(ReadInPart, LostPagesAreWrittenAsRanges) {
    const struct {
        const char* meaning;
        std::vector<long long> pages;
        const char* said;
    } cases[] = {
        {"one page", {2}, "2 ページ目の内容の一部を読み取れませんでした."},
        {"two pages apart", {2, 5}, "2、5 ページ目 (2 ページ) の内容の一部を読み取れませんでした."},
        {"a run and a page",
         {3, 4, 5, 9},
         "3–5、9 ページ目 (4 ページ) の内容の一部を読み取れませんでした."},
        {"the last 393 of 1,000",
         {},
         "608–1000 ページ目 (393 ページ) の内容の一部を読み取れませんでした."},
        {"every other page of 40",
         {},
         "1、3、5、7、9、11、13、15、17、19、… ページ目 (20 ページ) の内容の一部を読み取れません"
         "でした."},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.meaning);
        if (std::string(c.meaning) == "the last 393 of 1,000")
            for (long long page = 608; page <= 1000; ++page) c.pages.push_back(page);
        if (std::string(c.meaning) == "every other page of 40")
            for (long long page = 1; page <= 40; page += 2) c.pages.push_back(page);
        EXPECT_EQ(pagesReadInPart(c.pages), c.said);
    }
}

// A file cut short, as a download or a copy that stopped leaves it: the pages past the cut are
// lost, and one line names them as a range, with the reader's account once under it, however
// many pages it lost.
TEST(ReadInPart, AFileCutShortIsToldInOneLineWithItsPages) {
    TempDir whole, dir;
    writePdf(whole.path / "book.pdf", 1000);
    const std::string bytes = contentsOf(whole.path / "book.pdf");
    writeBytes(dir.path / "book.pdf", bytes.substr(0, bytes.size() * 6 / 10));
    const RunResult r = runIn(dir.path);
    const std::string file = (dir.path / "book.pdf").native();
    ASSERT_EQ(r.told.size(), 1u) << r.err;
    const std::regex line("警告: " + file +
                          ": ([0-9]+)–1000 ページ目 \\(([0-9]+) ページ\\) の内容の一部を読み取れ"
                          "ませんでした\\.");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(r.told[0], found, line)) << r.told[0];
    const int first = std::stoi(found[1]);
    EXPECT_EQ(std::stoi(found[2]), 1000 - first + 1);
    EXPECT_EQ(r.err, r.told[0] + "\n  (" + r.detail + ")\n") << "nothing else names the file";
    const fs::path copy = dir.path / "book_pg.pdf";
    EXPECT_EQ(pageCount(copy), 1000);
    EXPECT_NE(wordsOf(copy, first - 2).find("Page" + std::to_string(first - 1)), std::string::npos)
        << "the page before the cut is whole";
}

TEST(ReadInPart, IntactFilesGiveNoWarning) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 3);
    writeBytes(dir.path / "b.pdf", twoPages(kFont, {form("")}));
    const RunResult r = runIn(dir.path);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.told.empty());
    EXPECT_NE(wordsOf(dir.path / "b_pg.pdf", 1).find("Formtext"), std::string::npos);
}

TEST(ReadInPart, AFileWhoseEveryPageIsUnreadableIsRefused) {
    TempDir dir;
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    writeBytes(dir.path / "a.pdf", rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /Deep " + deep + " >>"}));
    try {
        stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(),
                    toRunSettings(FormValues{}), StampMode::PageNumbers);
        FAIL() << "a copy was made of a file with no page to show";
    } catch (const CopyError& e) {
        EXPECT_EQ(std::string(e.what()),
                  (dir.path / "a.pdf").native() +
                      ": PDF として読み取れません (object 3 0: ignoring excessively deeply nested "
                      "data structure)");
    }
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"a.pdf"});
}

// Three pages, each showing "Page<n>", their dictionaries before their contents, so that a file
// cut after the dictionaries has every page and none of their content. Objects 4, 5, 6 are the
// pages, 7, 8, 9 their contents; contents_of gives each page's /Contents.
std::string pagesBeforeContents(const std::function<std::string(int page)>& contents_of) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int page = 0; page < 3; ++page)
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font"
            " << /F1 3 0 R >> >> /Contents " +
            contents_of(page) + " >>");
    for (int page = 0; page < 3; ++page)
        objects.push_back(
            pdfStream("", "BT /F1 24 Tf 40 200 Td (Page" + std::to_string(page + 1) + ") Tj ET"));
    return rawPdf(objects);
}

std::string ownContent(int page) { return std::to_string(7 + page) + " 0 R"; }

// A source none of whose pages shows any of its content gets no copy, as a file with no page
// tree gets none, naming the file and what qpdf said of the first content lost; counted for page
// numbers through the folder it fails the count, and a bundle numbers nothing. A page that still
// shows part of its content, or a document whose pages hold none at all, is copied.
TEST(ReadInPart, AFileThatShowsNoneOfItsContentIsRefused) {
    const std::string cut_source = pagesBeforeContents(ownContent);
    const struct {
        const char* meaning;
        std::string source;
        const char* why;   // none: copied
        const char* told;  // when copied: what the warning says was lost
    } cases[] = {
        {"every content stream missing",
         pagesBeforeContents([](int page) { return std::to_string(20 + page) + " 0 R"; }),
         "どのページの内容も読み取れません (object 20 0: not found in the file)", ""},
        {"cut before the first page's content", cut_source.substr(0, cut_source.find("7 0 obj")),
         "どのページの内容も読み取れません (object 7 0: not found in the file)", ""},
        {"arrays of contents, every one missing", pagesBeforeContents([](int page) {
             return "[30 0 R " + std::to_string(40 + page) + " 0 R]";
         }),
         "どのページの内容も読み取れません (object 30 0: not found in the file)", ""},
        {"one page of three showing its content", pagesBeforeContents([](int page) {
             return page == 2 ? ownContent(page) : std::to_string(20 + page) + " 0 R";
         }),
         nullptr, "1–2 ページ目 (2 ページ) の内容の一部を読み取れませんでした."},
        {"one stream of a page's two still there", pagesBeforeContents([](int page) {
             return "[" + std::to_string(20 + page) + " 0 R " + ownContent(page) + "]";
         }),
         nullptr, "1–3 ページ目 (3 ページ) の内容の一部を読み取れませんでした."},
        {"pages without content, as a blank document has them",
         pagesBeforeContents([](int) { return "[]"; }), nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        const fs::path source = dir.path / "a2.pdf";
        writeBytes(source, c.source);
        const fs::path copy = dir.path / "a2_pg.pdf";
        std::string said;
        std::vector<UnreadPart> unread;
        try {
            unread = stampedCopy(source.native(), copy.native(), toRunSettings(FormValues{}),
                                 StampMode::PageNumbers);
        } catch (const CopyError& e) {
            said = e.what();
        }
        if (!c.why) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(pageCount(copy), 3);
            const Losses losses = lossesOf(unread);
            EXPECT_EQ(losses.what,
                      *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
            if (*c.told) EXPECT_EQ(losses.detail, "object 20 0: not found in the file");
            continue;
        }
        const std::string message = source.native() + ": " + c.why;
        EXPECT_EQ(said, message);
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"a2.pdf"});
        try {
            surveySource(source.native(), false);
            ADD_FAILURE() << "counted from its page tree alone";
        } catch (const CopyError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }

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

// Damaged page trees: items of /Kids that qpdf reads as numbers or stray words where a reference
// was damaged are no pages; a page that cannot be read keeps its place, blank; the page tree
// claiming more pages than it holds makes no pages. Each is told.
TEST(ReadInPart, DamagedPageTreesGiveThePagesBothReadersFind) {
    struct TreeCase {
        const char* meaning;
        std::string kids;
        long long count;
        int pages;
        std::vector<std::string> told;  // the start of each warning after the file's name
    };
    const TreeCase cases[] = {
        {"a reference damaged into a number and a stray word",
         "[4 0 R 20 0R 3 0 R]",
         2,
         2,
         {"ページの一覧の一部を読み取れませんでした.\n  (object 2 0: "}},
        {"a page whose object is missing keeps its place",
         "[4 0 R 9 0 R 3 0 R]",
         3,
         3,
         {"2 ページ目の内容の一部を読み取れませんでした.\n  (object 9 0: not found in the file)"}},
        {"a /Count above the pages of the tree",
         "[4 0 R 3 0 R]",
         5,
         2,
         {"ページの一覧の一部を読み取れませんでした.\n  (object 2 0: /Count 5, pages in the tree: "
          "2)"}},
        // The reading's progress is counted against it, and a hundred times it overflows.
        {"a /Count as large as a whole number goes",
         "[4 0 R 3 0 R]",
         9223372036854775807,
         2,
         {"ページの一覧の一部を読み取れませんでした.\n  (object 2 0: /Count 9223372036854775807, "
          "pages in the tree: 2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        std::string pdf = twoPages(kFont, {form("")});
        pdf.replace(pdf.find("[4 0 R 3 0 R] /Count 2"), 22,
                    c.kids + " /Count " + std::to_string(c.count));
        // The cross-reference table no longer fits; qpdf rebuilds it, as for any damaged file.
        writeBytes(dir.path / "a.pdf", pdf);
        const RunResult r = runIn(dir.path);
        const fs::path copy = dir.path / "a_pg.pdf";
        EXPECT_EQ(pageCount(copy), c.pages);
        EXPECT_EQ(copyReadsBack((dir.path / "a.pdf").native(), copy.native()), "");
        EXPECT_NE(wordsOf(copy, 0).find("Intact"), std::string::npos);
        EXPECT_NE(wordsOf(copy, c.pages - 1).find("Second"), std::string::npos)
            << "the pages keep their order";
        for (const auto& told : c.told)
            EXPECT_NE(r.err.find((dir.path / "a.pdf").native() + ": " + told), std::string::npos)
                << r.err;
    }
}

// Twenty small damaged files on which qpdf --show-npages and pdfinfo agree: both print the page
// tree's /Count, which these files claim wrongly, and neither draws more pages than the tree
// holds. Each copy holds the pages of the tree that are pages, and says what it lost; a file
// none of whose content qpdf can read is refused, and poppler finds nothing on its pages either.
TEST(ReadInPart, DamagedRealWorldPageTrees) {
    const fs::path corpus = corpusDir();
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
    const auto sources = filesIn(corpus / "page-count");
    ASSERT_EQ(sources.size(), 20u);
    for (const auto& source : sources) {
        SCOPED_TRACE(source.filename().native());
        TempDir dir;
        const fs::path copy = dir.path / "copy.pdf";
        std::vector<UnreadPart> unread;
        try {
            unread =
                stampedCopy(source.native(), copy.native(), stampOffPage(), StampMode::PageNumbers);
        } catch (const CopyError& e) {
            EXPECT_EQ(e.reason, kNoContentReadable) << e.what();
            EXPECT_TRUE(readText(source).words.empty()) << "a reader finds text on its pages";
            EXPECT_FALSE(fs::exists(copy));
            continue;
        }
        // One keeps a name with a stray '#' as its source wrote it, which qpdf --check warns of.
        EXPECT_EQ(copyReadsBack(source.native(), copy.native()), "");
        EXPECT_FALSE(unread.empty()) << "a damaged page tree was copied without a word";
    }
}

}  // namespace
}  // namespace morvane
