// Sources a user did not make and settings at the edge of their range: a bad source ends the
// run at its turn with a message naming it, and leaves the folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "stamping/copy/stamped_copy.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/fuzz/copy_reads_back.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// The bad-source table copies single seeds from here, while the fuzzer test goes through the whole
// of both folders.
const fs::path kSeeds = fs::path(MORVANE_SOURCE_DIR) / "tests/fuzz/seeds";
const fs::path kRegressions = fs::path(MORVANE_SOURCE_DIR) / "tests/fuzz/regressions";

// With Val1 off and Val2 on, a run writes only numbered copies, so x.pdf gives x_pg.pdf. The tests
// below rely on that suffix and on the page number message.
FormValues pageNumbers() {
    FormValues form;
    form.Val1 = false;
    form.Val2 = true;
    return form;
}

// Both parts are kept on failure too, so a test can check which lines were printed before the run
// ended.
struct Outcome {
    std::string out;
    std::string error;  // what() of the failure that ended the run, empty if none
};

// run() is given no folder and works in the current directory, so the directory is changed for the
// length of this call. Only std::exception becomes an Outcome; anything else thrown would fail the
// calling test.
Outcome runIn(const fs::path& folder, const FormValues& form) {
    ChangeDir in(folder);
    std::ostringstream out;
    try {
        run(form, out);
    } catch (const std::exception& e) {
        return {out.str(), e.what()};
    }
    return {out.str(), ""};
}

struct BadSource {
    const char* what;
    std::function<void(const fs::path& dir)> make;  // makes the entry x.pdf in dir
    bool must_fail;     // else a readable copy is as good as a clean failure
    const char* named;  // the failure message names this file
};

// Each case gets a fresh folder, so its x.pdf is the only source. The folder's names and the
// source's bytes are recorded after make() and before the run, then compared with what the run
// leaves.
TEST(BadInput, EachBadSourceEndsTheRunThereNamingItAndChangesNothing) {
    const BadSource cases[] = {
        {"a text file", [](auto& d) { writeBytes(d / "x.pdf", "just some notes\n"); }, true,
         "x.pdf"},
        {"zero bytes", [](auto& d) { writeBytes(d / "x.pdf", ""); }, true, "x.pdf"},
        {"cut after the header",
         [](auto& d) {
             writePdf(d / "x.pdf", 3);
             writeBytes(d / "x.pdf", contentsOf(d / "x.pdf").substr(0, 15));
         },
         true, "x.pdf"},
        {"cut in half",
         [](auto& d) {
             writePdf(d / "x.pdf", 3);
             // The whole file is read before writeBytes replaces it. The cut loses the end, where
             // a PDF keeps its trailer, but objects in the first half may still be enough to
             // rebuild pages from, so either result is accepted.
             const std::string whole = contentsOf(d / "x.pdf");
             writeBytes(d / "x.pdf", whole.substr(0, whole.size() / 2));
         },
         false, "x.pdf"},
        {"a folder", [](auto& d) { fs::create_directory(d / "x.pdf"); }, true, "x.pdf"},
        {"a dangling link", [](auto& d) { fs::create_symlink(d / "gone.pdf", d / "x.pdf"); }, true,
         "x.pdf"},
        {"a link to itself", [](auto& d) { fs::create_symlink(d / "x.pdf", d / "x.pdf"); }, true,
         "x.pdf"},
        {"a file that needs a password",
         [](auto& d) {
             writePdf(d / "plain.pdf", 1);
             const auto r =
                 runCommand("qpdf --encrypt secret owner 256 -- " + shellQuoted(d / "plain.pdf") +
                            " " + shellQuoted(d / "x.pdf"));
             ASSERT_EQ(r.status, 0) << r.output;
             // The plain file must go before the run: it would be stamped as well, and the output
             // expected below is the single line for x.pdf.
             fs::remove(d / "plain.pdf");
         },
         true, "x.pdf"},
        {"a page tree that loops",
         [](auto& d) { fs::copy_file(kSeeds / "page_tree_loop.pdf", d / "x.pdf"); }, false,
         "x.pdf"},
        {"a /Count of 9,999,999,999",
         [](auto& d) { fs::copy_file(kSeeds / "huge_count.pdf", d / "x.pdf"); }, false, "x.pdf"},
        {"no catalog anywhere, the trailer naming none",
         [](auto& d) {
             writePdf(d / "x.pdf", 1);
             std::string bytes = contentsOf(d / "x.pdf");
             // Each key is overwritten with as many spaces as it has bytes, five for /Root, so
             // every offset in the cross-reference table still holds and the missing catalog is
             // the only damage. The inner loop ends because each replacement removes the match it
             // found.
             for (const char* key : {"/Root", "/Catalog"})
                 for (size_t at; (at = bytes.find(key)) != std::string::npos;)
                     bytes.replace(at, std::strlen(key), std::strlen(key), ' ');
             writeBytes(d / "x.pdf", bytes);
         },
         true, "x.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir.path);
        const auto before = namesIn(dir.path);
        // With an error code, the link to itself gives false here instead of throwing. The folder
        // and the dangling link also give false, so only real files have their bytes compared.
        std::error_code ec;
        const bool regular = fs::is_regular_file(dir.path / "x.pdf", ec);
        const std::string source = regular ? contentsOf(dir.path / "x.pdf") : "";

        const Outcome r = runIn(dir.path, pageNumbers());
        if (regular) {
            EXPECT_EQ(contentsOf(dir.path / "x.pdf"), source) << "the source is only read";
        }
        if (!r.error.empty()) {
            // The comparison is exact: the reading line is printed before the file is opened, and
            // nothing may follow it.
            EXPECT_EQ(r.out, "x.pdfを読み込んでいます.\n") << "the run ends at the bad file";
            EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
            // More than two bytes must follow the name: if the message began with x.pdf, it would
            // need at least 8 bytes.
            EXPECT_GT(r.error.size(), r.error.find(c.named) + std::strlen(c.named) + 2)
                << "a reason follows the name: " << r.error;
            EXPECT_EQ(r.error.find(c.named), r.error.rfind(c.named)) << "named once: " << r.error;
            const std::string reason = r.error.substr(r.error.find(c.named) + std::strlen(c.named));
            // The search covers the text between the name and the first " (", or all of it where
            // find() gives npos, which min() turns into the length. A byte of 0x80 or above
            // belongs to a non-ASCII character in UTF-8; taking it as unsigned char keeps it from
            // comparing as negative.
            EXPECT_TRUE(std::any_of(reason.begin(),
                                    reason.begin() + std::min(reason.find(" ("), reason.size()),
                                    [](unsigned char ch) { return ch >= 0x80; }))
                << "the reason is in Japanese, qpdf's account only in parentheses: " << r.error;
            EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line: " << r.error;
            EXPECT_EQ(namesIn(dir.path), before) << "no copy and no temporary file is left";
        } else {
            EXPECT_FALSE(c.must_fail) << "a copy was made of " << c.what;
            std::string report;
            EXPECT_TRUE(qpdfCheckClean(dir.path / "x_pg.pdf", &report)) << report;
            // A repaired source may have lost pages, so one page is enough.
            EXPECT_GE(pageCount(dir.path / "x_pg.pdf"), 1);
        }
    }
}

// The table above lets huge_count.pdf fail cleanly. Here stampedCopy is called directly and
// nothing is caught, so a failure to make the copy fails the test.
TEST(BadInput, ACountOfTenBillionPagesGivesTheOnePageThereIs) {
    for (const fs::path& source :
         {kSeeds / "huge_count.pdf", corpusDir() / "pdfjs_poppler-67295-0.pdf"}) {
        if (!fs::exists(source)) {
            std::cout << "skipping " << source << ": ../shared/corpus is absent\n";
            continue;
        }
        SCOPED_TRACE(source.native());
        TempDir dir;
        stampedCopy(source.native(), (dir.path / "x_pg.pdf").native(), toRunSettings(pageNumbers()),
                    StampMode::PageNumbers);
        EXPECT_EQ(pageCount(dir.path / "x_pg.pdf"), 1);
    }
}

// Every field at the ends of what it takes (the positions the whole range of int): valid copies,
// no overflow on the way (the sanitizer build runs this too).
TEST(BadInput, WholeNumbersAtTheEndsOfTheirRangeGiveValidCopies) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 3);
    for (const bool highest : {true, false}) {
        FormValues form;
        form.EditBox5 = "#/#";
        const int position = highest ? INT_MAX : INT_MIN;
        for (auto* field : {&form.EditBox3, &form.EditBox4, &form.EditBox8, &form.EditBox9})
            *field = std::to_string(position);
        // The font size has its own lower limit, so only the positions go down to INT_MIN.
        form.EditBox2 = form.EditBox7 = std::to_string(highest ? INT_MAX : kSmallestFontSize);
        form.EditBox6 = std::to_string(highest ? kFarthestStartPage : -kFarthestStartPage);
        const RunSettings s = toRunSettings(form);
        for (const auto mode :
             {StampMode::Text, StampMode::PageNumbers, StampMode::TextAndPageNumbers}) {
            SCOPED_TRACE(std::string(highest ? "highest" : "lowest") + ", mode " +
                         std::to_string(int(mode)));
            // All six copies use this one path, so each after the first replaces an earlier copy.
            const fs::path copy = dir.path / "a_copy.pdf";
            stampedCopy((dir.path / "a.pdf").native(), copy.native(), s, mode);
            std::string report;
            EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
            EXPECT_EQ(pageCount(copy), 3);
        }
    }
}

TEST(BadInput, AStartPageAtTheLimitCountsOnPastIt) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 3);
    FormValues form = pageNumbers();
    form.EditBox5 = "#/#";
    // The numbers shown below are this limit plus the page's index, while the total after the
    // slash stays at the 3 pages of the file.
    form.EditBox6 = std::to_string(kFarthestStartPage);
    stampedCopy((dir.path / "a.pdf").native(), (dir.path / "a_pg.pdf").native(),
                toRunSettings(form), StampMode::PageNumbers);
    const auto layout = readText(dir.path / "a_pg.pdf");
    ASSERT_EQ(layout.page_sizes.size(), 3u);
    const char* shown[] = {"1000000000/3", "1000000001/3", "1000000002/3"};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> texts;
        // Labels are matched as whole words, so one split by a space or missing a digit is not
        // found.
        for (const auto& w : layout.wordsOnPage(i)) texts.push_back(w.text);
        EXPECT_NE(std::find(texts.begin(), texts.end(), shown[i]), texts.end())
            << "page " << i + 1 << " shows " << shown[i];
    }
}

// Names are bytes: printed as listed, never read as options or reinterpreted as text.
TEST(BadInput, AnyFileNameIsStampedAndPrintedAsListed) {
    const std::string names[] = {
        "with space.pdf", "日本語の資料.pdf", "new\nline.pdf", "not \xff\xfe utf-8.pdf",
        "-rf.pdf",        "--help.pdf",       "$(x) 'q'.pdf"};
    TempDir dir;
    for (const auto& name : names) writePdf(dir.path / name, 2);
    const Outcome r = runIn(dir.path, pageNumbers());
    ASSERT_EQ(r.error, "");
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // The four bytes of ".pdf" are cut off, so "-rf.pdf" gives "-rf_pg.pdf".
        const std::string copy = name.substr(0, name.size() - 4) + "_pg.pdf";
        EXPECT_NE(r.out.find(name + "を読み込んでいます.\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(copy + "にページ番号を追加しました.\n"), std::string::npos) << r.out;
        EXPECT_EQ(pageCount(dir.path / copy), 2);
    }
    // Seven sources and seven copies make 14 entries: no temporary file is left and no copy was
    // stamped again.
    EXPECT_EQ(namesIn(dir.path).size(), 2 * std::size(names));
}

// Inputs the fuzzer found troublesome, and the fixtures it starts from: each gives a copy that
// reads back as a copy of its source, as the fuzzer checks it, or a CopyError that leaves nothing
// behind.
TEST(BadInput, FuzzerFindingsGiveACopyOrACleanFailure) {
    std::vector<fs::path> inputs;
    for (const auto& folder : {kSeeds, kRegressions})
        for (const auto& file : filesIn(folder))
            if (file.filename() != "README.md") inputs.push_back(file);
    // Without this, empty folders would let the test pass with nothing checked.
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().native());
        TempDir dir;
        const fs::path copy = dir.path / "copy.pdf";
        // Only CopyError counts as a clean failure; any other exception leaves the test body and
        // fails it.
        try {
            stampedCopy(input.native(), copy.native(), toRunSettings(FormValues{}),
                        StampMode::TextAndPageNumbers);
            EXPECT_EQ(copyReadsBack(input.native(), copy.native()), "");
        } catch (const CopyError& e) {
            EXPECT_NE(std::string(e.what()).find(input.filename().native()), std::string::npos);
            // The input is read from its own folder, so this one holds only what stampedCopy
            // wrote: being empty rules out both a partial copy and a temporary file.
            EXPECT_TRUE(fs::is_empty(dir.path)) << "nothing is left after " << e.what();
        }
    }
}

}  // namespace
}  // namespace morvane
