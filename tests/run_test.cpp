/*
 * Runs the stamping on real PDFs in temporary folders and compares the exact lines printed, the
 * files left behind and their page counts. The run works on the current folder, so each test that
 * starts one first enters its folder with ChangeDir, directly or through runIn. Where several
 * files are involved, the expected lines follow the order given by listed() instead of assuming an
 * alphabetical one. The naming rules are tested first on their own, without a run.
 */
#include "stamping/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "stamping/bundle/file_names.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

TEST(RunNaming, ExtensionIsDotPdfExactly) {
    // Case matters, and something other than dots must come before the extension: ".pdf" and
    // "..pdf" do not qualify, while "a..pdf" and ".a.pdf" do.
    const std::pair<const char*, bool> cases[] = {
        {"x.pdf", true},      {"a.pdf.pdf", true}, {"x.PDF", false},     {"Report.Pdf", false},
        {".pdf", false},      {"..pdf", false},    {"notes.txt", false}, {"pdf", false},
        {"x.pdf.txt", false}, {"a..pdf", true},    {".a.pdf", true},     {"x.pdf ", false},
    };
    for (auto [name, qualifies] : cases) EXPECT_EQ(hasPdfExtension(name), qualifies) << name;
}

TEST(RunNaming, OutputNameDropsTheFinalPdfOnly) {
    // Only the last ".pdf" gives way to the suffix, so "a.pdf.pdf" becomes "a.pdf" plus "_pg.pdf".
    // A suffix already there is not recognised, which is why a copy stamped again ends in
    // "_pg_pg.pdf".
    EXPECT_EQ(withSuffix("a.pdf", "_pg.pdf"), "a_pg.pdf");
    EXPECT_EQ(withSuffix("a.pdf.pdf", "_pg.pdf"), "a.pdf_pg.pdf");
    EXPECT_EQ(withSuffix("/x/y/a_pg.pdf", "_pg.pdf"), "/x/y/a_pg_pg.pdf");
    EXPECT_EQ(withSuffix("a.pdf", "_int_pg.pdf"), "a_int_pg.pdf");
}

TEST(RunNaming, AFolderThatCannotBeListedIsNamedWithTheReason) {
    TempDir dir;
    const fs::path gone = dir.path / "gone";
    try {
        pdfNamesIn(gone);
        ADD_FAILURE() << "a missing folder was listed";
    } catch (const std::exception& e) {
        // The part in brackets is the system's own text for a missing path, so this expectation
        // depends on the platform's wording.
        EXPECT_EQ(e.what(), gone.native() + ": フォルダを読めません (No such file or directory)");
    }
}

// Returns standard output only. If the run throws, the text collected so far is lost, so tests
// that expect a failure call run themselves and keep their own stream.
std::string runIn(const fs::path& folder, const FormValues& form) {
    ChangeDir in(folder);
    std::ostringstream out;
    run(form, out);
    return out.str();
}

// Val1 asks for the label and Val2 for page numbers; the other fields keep their defaults.
FormValues modeForm(bool Val1, bool Val2) {
    FormValues form;
    form.Val1 = Val1;
    form.Val2 = Val2;
    return form;
}

TEST(Run, StampsEveryPdfInListingOrderWithTheExactLines) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 2);
    writePdf(dir.path / "b.pdf", 1);
    std::ofstream(dir.path / "notes.txt") << "x";
    writePdf(dir.path / "x.PDF", 1);
    writePdf(dir.path / ".pdf", 1);

    std::string expected;
    // The order is read before the run, while the folder holds only the sources. Names that do not
    // qualify are skipped here, as the run must skip them.
    for (const auto& name : listed(dir.path)) {
        if (name != "a.pdf" && name != "b.pdf") continue;
        // One letter is the whole stem, since only a.pdf and b.pdf get this far.
        const std::string stem = name.substr(0, 1);
        expected += name + "を読み込んでいます.\n" + stem +
                    "_int_pg.pdfに文字列およびページ番号を追加しました.\n";
    }
    expected += "文字列およびページ番号の追加が完了しました.\n";

    EXPECT_EQ(runIn(dir.path, modeForm(true, true)), expected);
    EXPECT_EQ(pageCount(dir.path / "a_int_pg.pdf"), 2);
    EXPECT_EQ(pageCount(dir.path / "b_int_pg.pdf"), 1);
    EXPECT_FALSE(fs::exists(dir.path / "x_int_pg.PDF"));
    EXPECT_FALSE(fs::exists(dir.path / "x_int_pg.pdf"));
    // Five files were written above, and two copies make seven.
    EXPECT_EQ(listed(dir.path).size(), 7u) << "only the two copies were added";
}

TEST(Run, EachModeSaysItsOwnLines) {
    struct Case {
        bool Val1, Val2;
        const char *output, *after, *closing;
    };
    // Each row has a single tick; the lines for both ticks together are checked in the test
    // before.
    const Case cases[] = {
        {true, false, "a_int.pdf", "a_int.pdfに文字列を追加しました.",
         "文字列の追加が完了しました."},
        {false, true, "a_pg.pdf", "a_pg.pdfにページ番号を追加しました.",
         "ページ番号の追加が完了しました."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1);
        EXPECT_EQ(runIn(dir.path, modeForm(c.Val1, c.Val2)),
                  std::string("a.pdfを読み込んでいます.\n") + c.after + "\n" + c.closing + "\n");
        EXPECT_TRUE(fs::exists(dir.path / c.output));
    }
}

TEST(Run, NothingToDoIsSilent) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    // No mode means not even the closing line, unlike the empty folder below, where a mode is
    // chosen and the run completes with no files.
    EXPECT_EQ(runIn(dir.path, modeForm(false, false)), "") << "both boxes clear";
    EXPECT_EQ(listed(dir.path).size(), 1u);

    TempDir empty;
    EXPECT_EQ(runIn(empty.path, modeForm(false, true)), "ページ番号の追加が完了しました.\n")
        << "a folder without PDFs gets only the closing line";
}

TEST(Run, ABadFieldEndsTheRunBeforeAnythingIsRead) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    FormValues form = modeForm(true, false);
    // EditBox7 is the font size of the page numbers, which this label-only form would not use; it
    // must still stop the run.
    form.EditBox7 = "abc";
    std::ostringstream out;
    ChangeDir in(dir.path);
    EXPECT_THROW(run(form, out), ConversionError);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(listed(dir.path).size(), 1u);
}

TEST(Run, ADamagedSourceEndsTheRunThereAndLeavesNoPartialCopy) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    writePdf(dir.path / "b.pdf", 1);
    writePdf(dir.path / "c.pdf", 1);
    const auto order = listed(dir.path);
    // Damage whichever file the folder lists second.
    std::ofstream(dir.path / order[1], std::ios::trunc) << "%PDF-1.4\nthis is not a PDF\n";

    std::ostringstream out;
    {
        ChangeDir in(dir.path);
        EXPECT_THROW(run(modeForm(false, true), out), std::exception);
    }
    // Drops the four characters of ".pdf".
    const auto stem = [](const std::string& n) { return n.substr(0, n.size() - 4); };
    // The second file has its reading line but no line about a copy: the first is printed before
    // the file is processed, the other only after its copy is made. The third file is never
    // mentioned.
    EXPECT_EQ(out.str(), order[0] + "を読み込んでいます.\n" + stem(order[0]) +
                             "_pg.pdfにページ番号を追加しました.\n" + order[1] +
                             "を読み込んでいます.\n");
    EXPECT_TRUE(fs::exists(dir.path / (stem(order[0]) + "_pg.pdf")));
    EXPECT_FALSE(fs::exists(dir.path / (stem(order[1]) + "_pg.pdf")));
    EXPECT_FALSE(fs::exists(dir.path / (stem(order[2]) + "_pg.pdf")));
    // Three sources and the one finished copy make four.
    EXPECT_EQ(listed(dir.path).size(), 4u) << "no temporary file is left behind";
}

TEST(Run, AnExistingCopyIsReplaced) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 3);
    writePdf(dir.path / "a_pg.pdf", 1);
    const auto order = listed(dir.path);
    const std::string out = runIn(dir.path, modeForm(false, true));
    EXPECT_EQ(pageCount(dir.path / "a_pg.pdf"), 3) << "a_pg.pdf now holds the copy of a.pdf";
    // Listed after a.pdf, the fresh copy is stamped again; listed before, the old one was.
    const bool a_first = order[0] == "a.pdf";
    // The page count tells which a_pg.pdf was the source: 3 pages if a.pdf came first and had
    // already replaced it, 1 page if the old file was stamped before being replaced.
    EXPECT_EQ(pageCount(dir.path / "a_pg_pg.pdf"), a_first ? 3 : 1) << out;
}

// A link is read through to its target, and its copy lands beside the link, named after it: the
// line names the file made, and nothing outside the working folder is written, not even the
// user's own copy of the target there. A link to another PDF of the folder is a document of its
// own, with a copy of its own.
TEST(Run, ALinkIsStampedFromItsTargetAndItsCopyLandsBesideTheLink) {
    struct Case {
        const char* meaning;
        bool target_in_folder;
    };
    const Case cases[] = {
        {"a link to a file in another folder", false},
        {"a link to a PDF of the same folder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir, elsewhere;
        // In the second row the target lies beside the link, so b.pdf is listed and stamped in its
        // own right as well.
        const fs::path target = (c.target_in_folder ? dir.path : elsewhere.path) / "b.pdf";
        writePdf(target, 2);
        writePdf(elsewhere.path / "b_pg.pdf", 1);  // the user's own, beside a target elsewhere
        // The bytes are kept because a page count alone would not reveal every rewrite of this
        // file.
        const std::string own = contentsOf(elsewhere.path / "b_pg.pdf");
        fs::create_symlink(target, dir.path / "a.pdf");
        std::string expected;
        for (const auto& name : listed(dir.path))
            expected += name + "を読み込んでいます.\n" + name.substr(0, 1) +
                        "_pg.pdfにページ番号を追加しました.\n";
        expected += "ページ番号の追加が完了しました.\n";
        EXPECT_EQ(runIn(dir.path, modeForm(false, true)), expected);
        EXPECT_EQ(pageCount(dir.path / "a_pg.pdf"), 2) << "the copy of the link, beside it";
        EXPECT_FALSE(fs::is_symlink(dir.path / "a_pg.pdf"));
        EXPECT_TRUE(fs::is_symlink(dir.path / "a.pdf")) << "the link stays a link";
        EXPECT_EQ(contentsOf(elsewhere.path / "b_pg.pdf"), own) << "a file elsewhere was written";
        EXPECT_EQ(namesIn(elsewhere.path).size(), c.target_in_folder ? 1u : 2u);
        if (c.target_in_folder) EXPECT_EQ(pageCount(dir.path / "b_pg.pdf"), 2);
        // With the target in the folder there are a.pdf, b.pdf and a copy of each, four names;
        // otherwise only the link and its copy, two.
        EXPECT_EQ(namesIn(dir.path).size(), c.target_in_folder ? 4u : 2u);
    }
}

TEST(Run, AFolderNamedLikeAPdfFailsAtItsTurn) {
    TempDir dir;
    // The name qualifies by its extension, so the folder is not filtered out beforehand; the
    // reading line appears and the error, which must name it, follows.
    fs::create_directory(dir.path / "x.pdf");
    std::ostringstream out;
    ChangeDir in(dir.path);
    try {
        run(modeForm(false, true), out);
        FAIL() << "a folder was stamped";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("x.pdf"), std::string::npos) << e.what();
    }
    EXPECT_EQ(out.str(), "x.pdfを読み込んでいます.\n");
}

// Pages cut off by the A4 page are a loss the run tells on standard error, as it tells what it
// could not read: one line naming the file and the number of pages, whatever the name holds.
TEST(Run, PagesCutOffByA4AreWarnedOnStandardError) {
    struct Case {
        const char* meaning;
        const char* name;
        int pages;
        double width, height;
        bool keep_page_size;
        const char* pages_said;  // empty: no warning
    };
    // Sizes are in points. A3 landscape is as high as A4 portrait, 841.89, but 1190.55 wide
    // against 595.28, so only the width overflows. Both pages of the first file are counted in one
    // warning, and keeping the page size cuts nothing, so no warning is due.
    const Case cases[] = {
        {"two A3 landscape pages", "a3.pdf", 2, 1190.55, 841.89, false, "2"},
        {"a name with a line break", "a\nb.pdf", 1, 1190.55, 841.89, false, "1"},
        {"A4 pages", "a4.pdf", 2, 595.28, 841.89, false, ""},
        {"A3 pages that keep their size", "a3.pdf", 1, 1190.55, 841.89, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writePdf(dir.path / c.name, c.pages, c.width, c.height);
        FormValues form = modeForm(false, true);
        form.options.keep_page_size = c.keep_page_size;
        std::ostringstream out, err;
        // The plain base class serves as a listener that does nothing; it is passed because this
        // form of run also takes the error stream under test.
        RunProgress nobody_listens;
        {
            ChangeDir in(dir.path);
            run(form, out, err, nobody_listens);
        }
        std::string path = (dir.path / c.name).native();
        // The warning must stay on one line, so a line break in the name is expected as a space:
        // "a\nb.pdf" is told as "a b.pdf", after the folder's path.
        std::replace(path.begin(), path.end(), '\n', ' ');
        EXPECT_EQ(err.str(), *c.pages_said ? "警告: " + path + ": " + c.pages_said +
                                                 " ページが A4 に収まらず、はみ出した部分が切り取"
                                                 "られました.\n"
                                           : "");
    }
}

}  // namespace
}  // namespace morvane
