// A run taken up where it failed: only the files it had not copied, with the labels and page
// numbers it gave them, the file it failed at passed over and named; a folder changed meanwhile
// is told of, never stamped twice.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "stamping/bundle/file_names.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/run.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// What a run planned and copied, and where it was when it ended.
struct Watched : RunProgress {
    void planned(const RunPlan& plan) override {
        files = plan.files;
        listed = plan.listed;
    }
    void fileStarted(int, int, const std::string& name) override { current = name; }
    void fileCopied(int, const RunFile& file) override {
        copied.insert(file.name);
        current.clear();
    }
    void warned(const std::string& line) override { warnings.push_back(line); }
    std::vector<RunFile> files;
    std::vector<std::string> listed, warnings;
    std::set<std::string> copied;
    std::string current;

    // What is left once the run failed: what it had not copied, less the file it failed at and
    // those left out without a copy.
    RunRest rest() const {
        RunRest r{{}, {current}, listed};
        for (const RunFile& file : files)
            if (!copied.contains(file.name) && file.name != current && !file.missing_number)
                r.files.push_back(file);
        return r;
    }
};

// a1, a2, a10 of 2, 3 and 1 pages, numbered through as one bundle; a2 is counted, then found too
// large to be drawn, so the run fails at it after a1's copy.
struct FailedBundle {
    FailedBundle() {
        writePdf(dir.path / "a1.pdf", 2);
        writePdf(dir.path / "a2.pdf", 3, 1e11, 841.89);
        writePdf(dir.path / "a10.pdf", 1);
        form.Val1 = true;
        form.options.count_label = form.options.pages_through = true;
        ChangeDir in(dir.path);
        std::ostringstream out, err;
        EXPECT_THROW(run(form, out, err, first), CopyError);
        EXPECT_EQ(first.copied, std::set<std::string>{"a1.pdf"});
        EXPECT_EQ(first.current, "a2.pdf");
        a1_copy = contentsOf(dir.path / "a1_int_pg.pdf");
    }
    TempDir dir;
    FormValues form;
    Watched first;
    std::string a1_copy;
};

struct RestCase {
    const char* meaning;
    std::function<void(const fs::path& dir)> meanwhile;  // what changes in the folder
    std::vector<std::string> lines;                      // on standard output
    std::vector<std::string> warned;                     // on standard error, and to progress
    bool fails_at_a10;
};

TEST(RunRest, CopiesOnlyWhatWasLeftWithItsNumbersAndTellsWhatChanged) {
    const std::vector<std::string> a10_copied = {
        "a10.pdfを読み込んでいます.", "a10_int_pg.pdfに文字列およびページ番号を追加しました.",
        "文字列およびページ番号の追加が完了しました."};
    const std::string skipped = "警告: a2.pdf: 前に処理できなかったため、続きでは飛ばしました.";
    const RestCase cases[] = {
        {"the folder as it was", [](const fs::path&) {}, a10_copied, {skipped}, false},
        {"the file failed at mended: still passed over, and named",
         [](const fs::path& dir) { writePdf(dir / "a2.pdf", 3); },
         a10_copied,
         {skipped},
         false},
        {"a PDF added meanwhile: named and left alone",
         [](const fs::path& dir) {
             writePdf(dir / "a3.pdf", 1);
             writePdf(dir / "b.pdf", 1);
         },
         a10_copied,
         {skipped, "警告: a3.pdf など 2 件: 中断した後に加わったため、続きでは処理していません."},
         false},
        {"a file left removed meanwhile: named and passed over",
         [](const fs::path& dir) { fs::remove(dir / "a10.pdf"); },
         {"文字列およびページ番号の追加が完了しました."},
         {skipped, "警告: a10.pdf: フォルダにないため、コピーを作りませんでした."},
         false},
        {"a file left whose count changed meanwhile: the run stops at it",
         [](const fs::path& dir) { writePdf(dir / "a10.pdf", 4); },
         {"a10.pdfを読み込んでいます."},
         {skipped},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        FailedBundle bundle;
        const RunRest rest = bundle.first.rest();
        ASSERT_EQ(rest.files.size(), 1u);
        c.meanwhile(bundle.dir.path);
        ChangeDir in(bundle.dir.path);
        std::ostringstream out, err;
        Watched taken_up;
        if (c.fails_at_a10) {
            try {
                runRest(bundle.form, rest, out, err, taken_up);
                ADD_FAILURE() << "the run went on";
            } catch (const CopyError& e) {
                EXPECT_EQ(e.reason, "ページを数えた後にファイルが変更されました");
                EXPECT_EQ(taken_up.current, "a10.pdf");
            }
        } else {
            runRest(bundle.form, rest, out, err, taken_up);
        }
        std::vector<std::string> lines, warned;
        std::istringstream out_lines(out.str()), err_lines(err.str());
        for (std::string line; std::getline(out_lines, line);) lines.push_back(line);
        for (std::string line; std::getline(err_lines, line);) warned.push_back(line);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(warned, c.warned);
        EXPECT_EQ(taken_up.warnings, c.warned) << "the window hears what standard error says";
        EXPECT_EQ(contentsOf(bundle.dir.path / "a1_int_pg.pdf"), bundle.a1_copy)
            << "the copy made before is not made again";
        for (const auto& name : namesIn(bundle.dir.path))
            EXPECT_EQ(name.find("_int_pg_int_pg"), std::string::npos) << "a copy stamped: " << name;
        EXPECT_FALSE(fs::exists(bundle.dir.path / "a2_int_pg.pdf"))
            << "the failed file passed over";
        if (c.lines == a10_copied) {
            // As the first run would have stamped it: the third label, pages on from a2's.
            EXPECT_EQ(stampsOf(bundle.dir.path / "a10_int_pg.pdf"),
                      (std::vector<std::vector<std::string>>{{"Page1", "添付資料-3", "6"}}));
        }
    }
}

// A name without a number is told as left out before the first copy, so a run that fails early
// has told it too; taken up, the run does not tell it again.
TEST(RunRest, AFileLeftOutIsToldOnceWhereverTheRunFails) {
    TempDir dir;
    writePdf(dir.path / "甲1.pdf", 1);
    writeBytes(dir.path / "甲2.pdf", "%PDF-1.4\nthis is not a PDF\n");
    writePdf(dir.path / "甲3.pdf", 1);
    writePdf(dir.path / "準備書面.pdf", 1);
    FormValues form;
    form.Val1 = true;
    form.EditBox1 = "甲第1号証";
    form.options.numbers_from_names = true;
    ChangeDir in(dir.path);
    std::ostringstream out, err;
    Watched first;
    EXPECT_THROW(run(form, out, err, first), CopyError);
    const std::string left_out =
        "警告: 準備書面.pdf: ファイル名の始めに番号がないため、コピーを作りませんでした.";
    EXPECT_EQ(first.warnings, std::vector<std::string>{left_out});
    EXPECT_EQ(err.str(), left_out + "\n");
    const RunRest rest = first.rest();
    ASSERT_EQ(rest.files.size(), 1u);
    Watched taken_up;
    std::ostringstream rest_err;
    runRest(form, rest, out, rest_err, taken_up);
    EXPECT_EQ(
        taken_up.warnings,
        std::vector<std::string>{"警告: 甲2.pdf: 前に処理できなかったため、続きでは飛ばしました."});
    EXPECT_EQ(stampsOf(dir.path / "甲3_int_pg.pdf"),
              (std::vector<std::vector<std::string>>{{"Page1", "甲第3号証", "1"}}));
}

// A run taken up with an output folder puts the rest there too, as the run it takes up would.
TEST(RunRest, KeepsTheRunsOutputFolder) {
    TempDir dir;
    const fs::path work = dir.path / "work", upload = dir.path / "提出用";
    fs::create_directories(work);
    fs::create_directories(upload);
    writePdf(work / "a.pdf", 1);
    writePdf(work / "b.pdf", 2);
    FormValues form;
    form.options.output_folder = upload.native();
    ChangeDir in(work);
    Watched first;
    std::ostringstream out, err;
    struct StopAfterFirst : Watched {
        bool stopRequested() override { return !copied.empty(); }
    } stopped;
    EXPECT_THROW(run(form, out, err, stopped), RunStopped);
    ASSERT_EQ(stopped.copied.size(), 1u);
    RunRest rest = stopped.rest();
    rest.skipped.clear();  // stopped between two files: none failed
    ASSERT_EQ(rest.files.size(), 1u);
    runRest(form, rest, out, err, first);
    EXPECT_EQ(namesIn(upload), (std::set<std::string>{"a_pg.pdf", "b_pg.pdf"}));
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"a.pdf", "b.pdf"}));
}

}  // namespace
}  // namespace morvane
