// 残りを続ける, after a run that failed or was stopped: the outcome says how many files were
// copied and which are left, and the button copies only those, once, the file failed at named
// and passed over; a new press on 実行 is the run it always was.
#include <gtest/gtest.h>

#include <QPushButton>
#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "app/preview/preview_panel.h"
#include "stamping/bundle/file_names.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// Drives a window over real PDFs in a temporary folder, ends a first run early in one of three
// ways (a damaged file, a stop, a missing output folder) and takes up the remainder through the
// button this helper looks up. The tests then compare the window's text, the files on disk and, in
// some cases, what the runs wrote to their streams. Each test enters its folder before making the
// window, and waits for one run to end before it reads results or starts the next.
QPushButton* continueButton(const Window& w) { return w.child<QPushButton>("continue_run"); }

TEST(WindowRest, AfterAFailureTheRestIsCopiedOnceAndTheFileFailedAtIsNamed) {
    TempDir dir;
    writePdf(dir.path / "a1.pdf", 1);
    // The name puts it in the list like any other PDF; only reading it fails, which ends the run
    // at its second file.
    writeBytes(dir.path / "a2.pdf", "%PDF-1.4\nthis is not a PDF\n");
    writePdf(dir.path / "a3.pdf", 1);
    // Plain character order would put a10 straight after a1. The lists and labels expected below
    // hold only if numbers in names are compared as numbers, so that a10 comes last.
    writePdf(dir.path / "a10.pdf", 2);
    ChangeDir in(dir.path);
    Window w(realRun);
    // Page numbers are on without being ticked here. With the text added, copies get the suffix
    // _int_pg, where page numbers alone give _pg, as in the tests below.
    w.child<QCheckBox>("CheckBox1")->setChecked(true);
    w.child<QCheckBox>("count_label")->setChecked(true);  // a bundle: a1, a2, a3, a10
    EXPECT_FALSE(continueButton(w)->isVisible());

    ::testing::internal::CaptureStderr();
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    ::testing::internal::GetCapturedStderr();
    const QStringList failed = w.details().split('\n');
    EXPECT_EQ(failed.value(0), "✖ a2.pdf を処理できませんでした.");
    EXPECT_TRUE(failed.contains("それまでに作成したコピー 1 件はそのまま残っています."))
        << w.details().toStdString();
    EXPECT_TRUE(failed.contains("まだコピーしていないファイル 2 件：a3.pdf、a10.pdf."))
        << w.details().toStdString();
    ASSERT_TRUE(continueButton(w)->isVisible());
    EXPECT_EQ(continueButton(w)->text(), "残りを続ける(&G)");
    EXPECT_TRUE(continueButton(w)->toolTip().contains("処理できなかった a2.pdf を飛ばし"))
        << continueButton(w)->toolTip().toStdString();
    w.screenshot("failed with files left");
    // Read between the two runs, so that the comparison at the end has the first run's bytes to go
    // by.
    const std::string a1_copy = contentsOf(dir.path / "a1_int_pg.pdf");

    ::testing::internal::CaptureStderr();
    // A mnemonic clicks its button as a mouse does, pressed and released in a moment.
    bool wanted = false;  // told after the window has started the run
    QObject::connect(w.statusArea(), &StatusArea::restWanted, [&] { wanted = true; });
    QTest::keyClick(w.widget.get(), Qt::Key_G, Qt::AltModifier);
    // The click is still under way when keyClick returns, so waiting for the run's end at this
    // point could find no run yet. The signal marks the moment from which there is one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wanted; })) << "Alt+G took nothing up";
    ASSERT_TRUE(w.waitForRunEnd());
    const std::string err = ::testing::internal::GetCapturedStderr();
    const QStringList taken_up = w.details().split('\n');
    // The count covers this run alone: a3 and a10, not the copy of a1 made before.
    EXPECT_EQ(taken_up.value(0), "✔ コピー 2 件を作成しました. フォルダを開く");
    EXPECT_TRUE(
        taken_up.contains("⚠ 警告: a2.pdf: 前に処理できなかったため、続きでは飛ばしました."))
        << w.details().toStdString();
    EXPECT_NE(err.find("警告: a2.pdf: 前に処理できなかったため"), std::string::npos) << err;
    EXPECT_FALSE(continueButton(w)->isVisible()) << "nothing is left";
    using Pages = std::vector<std::vector<std::string>>;
    // The failed a2 keeps its place in the count: a1 has label 1, a2 would have had 2, so a3 stays
    // 3 and a10 stays 4. Page numbers start at 1 again in each file.
    EXPECT_EQ(stampsOf(dir.path / "a3_int_pg.pdf"), (Pages{{"Page1", "添付資料-3", "1"}}))
        << "the label the first run gave it";
    EXPECT_EQ(stampsOf(dir.path / "a10_int_pg.pdf"),
              (Pages{{"Page1", "添付資料-4", "1"}, {"Page2", "添付資料-4", "2"}}));
    EXPECT_EQ(contentsOf(dir.path / "a1_int_pg.pdf"), a1_copy) << "a1 was not copied again";
    EXPECT_EQ(namesIn(dir.path),
              (std::set<std::string>{"a1.pdf", "a2.pdf", "a3.pdf", "a10.pdf", "a1_int_pg.pdf",
                                     "a3_int_pg.pdf", "a10_int_pg.pdf"}));
    w.screenshot("the rest copied");
}

// Forwards what the run tells to the window, and holds it inside the second file's save until
// the window asks it to stop.
struct HoldInSecondSave : RunProgress {
    HoldInSecondSave(RunProgress& window, std::atomic<bool>& held) : window(window), held(held) {}
    // RunProgress does not force this override. Without it the struct would still compile, but the
    // plan would stop here and never reach the window.
    void planned(const RunPlan& plan) override { window.planned(plan); }
    void fileStarted(int i, int n, const std::string& name) override {
        // Files are counted from 1, so 2 is the second one.
        second_file = i == 2;
        window.fileStarted(i, n, name);
    }
    void fileCopied(int i, const RunFile& file) override { window.fileCopied(i, file); }
    void pagesWritten(long long j, long long N) override {
        window.pagesWritten(j, N);
        // The flag both tells the test that the save was reached and lets later calls through, so
        // the hold happens once.
        if (!second_file || held) return;
        held = true;
        while (!window.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool stopRequested() override { return window.stopRequested(); }
    RunProgress& window;
    std::atomic<bool>& held;
    bool second_file = false;
};

TEST(WindowRest, AfterAStopTheFileInProgressAndThoseAfterItAreCopiedAndRunIsAsEver) {
    TempDir dir;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) writePdf(dir.path / name, 20);
    // Expected texts are built from the listed order, not from the order in which the files were
    // written.
    const std::vector<std::string> order = listed(dir.path);
    ChangeDir in(dir.path);
    std::atomic<bool> held = false;
    // Two streams keep the runs' messages apart, so the second can be compared whole.
    std::ostringstream out, rest_out;
    std::atomic<bool> first_run = true;
    Window w(
        [&](const FormValues& form, RunProgress& progress) {
            // exchange returns the previous value: true on the first call, which goes on to the
            // held run, and false on later ones, which run without a hold.
            if (!first_run.exchange(false)) return run(form, out, progress);
            HoldInSecondSave hold(progress, held);
            run(form, out, hold);
        },
        [&](const FormValues& form, const RunRest& rest, RunProgress& progress) {
            runRest(form, rest, rest_out, std::cerr, progress);
        });
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 120'000));
    ::testing::internal::CaptureStderr();
    // The stop request is what ends the waiting loop in pagesWritten; until it comes the second
    // file stays half saved.
    QTest::keyClick(w.widget.get(), Qt::Key_Escape);
    ASSERT_TRUE(w.waitForRunEnd());
    ::testing::internal::GetCapturedStderr();
    const QString left =
        QString("まだコピーしていないファイル 2 件：%1、%2.")
            .arg(QString::fromStdString(order[1]), QString::fromStdString(order[2]));
    // Of three files one was finished. The second was being written when the stop came, so it
    // counts as left together with the third.
    EXPECT_EQ(w.details().section('\n', 0, 2),
              "■ 中止しました.\nそれまでに作成したコピー 1 件はそのまま残っています.\n" + left);
    ASSERT_TRUE(continueButton(w)->isVisible());
    EXPECT_FALSE(continueButton(w)->toolTip().contains("飛ばし")) << "no file failed";

    QTest::mouseClick(continueButton(w), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    EXPECT_EQ(w.details().section('\n', 0, 0), "✔ コピー 2 件を作成しました. フォルダを開く");
    EXPECT_EQ(rest_out.str(), order[1] + "を読み込んでいます.\n" + withSuffix(order[1], "_pg.pdf") +
                                  "にページ番号を追加しました.\n" + order[2] +
                                  "を読み込んでいます.\n" + withSuffix(order[2], "_pg.pdf") +
                                  "にページ番号を追加しました.\nページ番号の追加が完了しました.\n")
        << "only the files left, in the run's order";
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"a.pdf", "b.pdf", "c.pdf", "a_pg.pdf",
                                                        "b_pg.pdf", "c_pg.pdf"}));
    // The three sources are still listed beside their three copies, so the next press would take
    // up six files.
    EXPECT_TRUE(w.details().contains("うち 3 件は前回の実行で作られたコピーです."))
        << "the line before the next press says what 実行 would do";

    // 実行 is the run it always was: every PDF of the folder as listed, the copies too.
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    EXPECT_EQ(w.details().section('\n', 0, 0), "✔ コピー 6 件を作成しました. フォルダを開く");
    EXPECT_TRUE(fs::exists(dir.path / "a_pg_pg.pdf"));
}

// A folder the copies cannot go into stops the run before its first file; once the folder is
// there again, 残りを続ける copies everything into it.
TEST(WindowRest, AfterAFolderThatCouldNotTakeTheCopiesTheRestGoesThereOnceItCan) {
    TempDir dir;
    const fs::path work = dir.path / "work", upload = dir.path / "提出用";
    fs::create_directories(work);
    writePdf(work / "a.pdf", 1);
    writePdf(work / "b.pdf", 1);
    // The output folder lies beside the working folder, not in it, so copies there are not listed
    // as sources.
    ChangeDir in(work);
    Window w(realRun);
    RunOptions with_folder;
    with_folder.output_folder = upload.native();  // not made yet
    w.child<PreviewPanel>("preview_panel")->setOptions(with_folder);
    ::testing::internal::CaptureStderr();
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(continueButton(w)->isVisible());
    const QStringList failed = w.details().split('\n');
    EXPECT_EQ(failed.value(0), "✖ 実行できませんでした.");
    EXPECT_EQ(failed.value(1), "保存先のフォルダに書き込めません. 別の保存先を選んでください");
    EXPECT_TRUE(w.details().contains("まだコピーしていないファイル 2 件"))
        << w.details().toStdString();

    fs::create_directories(upload);
    QTest::mouseClick(continueButton(w), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    EXPECT_EQ(w.details().section('\n', 0, 0), "✔ コピー 2 件を作成しました. フォルダを開く");
    EXPECT_EQ(namesIn(upload), (std::set<std::string>{"a_pg.pdf", "b_pg.pdf"}));
    // An exact set: a copy that fell back to the source folder would show here.
    EXPECT_EQ(namesIn(work), (std::set<std::string>{"a.pdf", "b.pdf"}));
}

}  // namespace
}  // namespace morvane
