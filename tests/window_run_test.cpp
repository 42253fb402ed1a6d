// The window while a run works off its thread: it answers, shows progress and the outcome,
// refuses a second run, and ends a run when it is closed.
#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/run_thread.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// A run that reports reaching page 5 of 10 in the first of two files, then works until the test
// lets it end (or the window asks it to stop).
struct HeldRun {
    RunHandler handler() {
        return [this](const FormValues& form, RunProgress& progress) {
            {
                std::lock_guard lock(mutex);
                forms.push_back(form);
            }
            progress.fileStarted(1, 2, "報告書.pdf");
            progress.pagesWritten(5, 10);
            while (!released && !progress.stopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    size_t runs() {
        std::lock_guard lock(mutex);
        return forms.size();
    }
    std::mutex mutex;
    std::vector<FormValues> forms;
    std::atomic<bool> released = false;
};

TEST(WindowDuringARun, TheWindowAnswersShowsProgressAndASecondPressStartsNothing) {
    HeldRun held;
    Window w(held.handler());
    w.screenshot("idle");
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    QTest::mouseRelease(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.progressBar()->value() == 5; }))
        << "the page reached is shown while the run works";
    EXPECT_EQ(w.status(), "1/2 報告書.pdf");
    EXPECT_TRUE(w.progressBar()->isVisible());
    EXPECT_EQ(w.progressBar()->maximum(), 10);
    EXPECT_EQ(w.progressBar()->text(), "5/10 ページ");
    EXPECT_FALSE(w.runButton()->isEnabled()) << "実行 shows that it is busy";
    EXPECT_FALSE(w.child<QLineEdit>("EditBox1")->hasSelectedText())
        << "the focus did not move on to the first field, where a key would replace its text";
    EXPECT_EQ(w.widget->cursor().shape(), Qt::BusyCursor);
    w.screenshot("running");

    // The window takes clicks and typing while the run works.
    auto* text_box = w.child<QCheckBox>("CheckBox1");
    QTest::mouseClick(text_box, Qt::LeftButton, {}, QPoint(5, text_box->height() / 2));
    EXPECT_TRUE(text_box->isChecked()) << "a check box ticks during a run";
    QTest::keyClicks(w.child<QLineEdit>("EditBox1"), "A");
    EXPECT_EQ(w.child<QLineEdit>("EditBox1")->text(), "添付資料-1A");

    QTest::mousePress(w.runButton(), Qt::LeftButton);
    QTest::mouseRelease(w.runButton(), Qt::LeftButton);
    held.released = true;
    ASSERT_TRUE(w.waitForRunEnd());
    QTest::qWait(0);  // a press kept for later would start its run now
    EXPECT_TRUE(w.runButton()->isEnabled());
    EXPECT_EQ(held.runs(), 1u) << "a press during a run starts nothing, now or later";
    EXPECT_FALSE(held.forms[0].Val1) << "the run uses the snapshot taken at its press";
    EXPECT_EQ(held.forms[0].EditBox1, "添付資料-1");
    EXPECT_NE(w.widget->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(w.progressBar()->isVisible());

    QTest::mousePress(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    ASSERT_EQ(held.runs(), 2u) << "the next press after the run starts the next run";
    EXPECT_TRUE(held.forms[1].Val1);
    EXPECT_EQ(held.forms[1].EditBox1, "添付資料-1A");
}

std::string lineStartingWith(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(start)) return line;
    return "";
}

TEST(WindowAfterARun, TheStatusAreaSaysHowTheRunEnded) {
    enum class Tone { Plain, Failure };
    struct Case {
        const char* meaning;
        int pdfs;      // good ones, a.pdf, b.pdf...
        bool damaged;  // and a damaged bad.pdf
        bool Val1, Val2;
        const char* EditBox7;
        const char* status;  // empty: the failure line on standard error
        Tone tone;
        bool open_folder;
        const char* shown;  // what the status area shows of it, when not all of it
        int lines;          // on which it shows it: a short message is never broken in two
    };
    const Case cases[] = {
        {"success", 2, false, true, true, "14", "コピー 2 件を作成しました.", Tone::Plain, true,
         nullptr, 1},
        {"no PDF", 0, false, false, true, "14", "このフォルダに PDF ファイルはありません.",
         Tone::Plain, false, nullptr, 1},
        {"nothing to do", 1, false, false, false, "14", "文字列もページ番号も選ばれていません.",
         Tone::Plain, false, nullptr, 1},
        {"damaged file", 0, true, false, true, "14", "", Tone::Failure, false,
         "bad.pdf: PDF として読み取れません", 2},
        {"bad field", 1, false, true, false, "14pt",
         "エラー: 「ページ番号の挿入」のフォントサイズの値「14pt」は整数ではありません.",
         Tone::Failure, false, nullptr, 2},
    };
    QColor idle_colour, plain_colour, failure_colour;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        for (int k = 0; k < c.pdfs; ++k) writePdf(dir.path / (std::string(1, 'a' + k) + ".pdf"), 2);
        if (c.damaged) std::ofstream(dir.path / "bad.pdf") << "%PDF-1.4\nnot a PDF\n";
        ChangeDir in(dir.path);
        Window w([](const FormValues& form, RunProgress& progress) {
            std::ostringstream out;
            run(form, out, progress);
        });
        idle_colour = w.statusText()->palette().color(QPalette::WindowText);
        w.child<QCheckBox>("CheckBox1")->setChecked(c.Val1);
        w.child<QCheckBox>("CheckBox2")->setChecked(c.Val2);
        w.child<QLineEdit>("EditBox7")->setText(c.EditBox7);

        ::testing::internal::CaptureStderr();
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        const bool ended = w.waitForRunEnd();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        const std::string failure_line = lineStartingWith(err, "エラー: ");
        if (c.tone == Tone::Failure) {
            ASSERT_FALSE(failure_line.empty()) << err;
            EXPECT_EQ(w.status().toStdString(), failure_line) << "the line on standard error";
            if (*c.status) {
                EXPECT_EQ(failure_line, c.status);
            }
            failure_colour = w.statusText()->palette().color(QPalette::WindowText);
        } else {
            EXPECT_EQ(failure_line, "") << err;
            EXPECT_EQ(w.status().toStdString(), c.status);
            plain_colour = w.statusText()->palette().color(QPalette::WindowText);
        }
        const QStringList lines = w.statusText()->shownLines();
        EXPECT_EQ(lines.size(), c.lines) << lines.join(" | ").toStdString();
        const QString shown = lines.join("");
        if (c.shown) {
            EXPECT_TRUE(shown.contains(c.shown)) << shown.toStdString();
            EXPECT_EQ(w.statusText()->toolTip(), w.status()) << "the whole text is the tool tip";
        } else {
            EXPECT_EQ(shown, w.status()) << "the whole text is shown";
        }
        auto* open_folder = w.child<QLabel>("status_open_folder");
        EXPECT_EQ(open_folder->isVisible(), c.open_folder);
        if (c.open_folder) {
            EXPECT_TRUE(open_folder->text().contains(
                QUrl::fromLocalFile(QDir::currentPath()).toString(QUrl::FullyEncoded)));
        }
        w.screenshot(c.meaning);
    }
    EXPECT_NE(failure_colour, plain_colour) << "a failure looks different from success";
    EXPECT_NE(idle_colour, plain_colour) << "idle looks different from success";
    EXPECT_NE(idle_colour, failure_colour);
}

TEST(WindowAfterARun, AFailureNamingALongPathIsShownOnTwoLinesAndWholeAsItsToolTip) {
    const std::string path = "/home/someone/" + std::string(80, 'x') + "/報告書.pdf";
    Window w([&](const FormValues&, RunProgress&) {
        throw std::runtime_error(path + ": PDF として読み取れません (can't find startxref)");
    });
    ::testing::internal::CaptureStderr();
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    const bool ended = w.waitForRunEnd();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    const QString whole = QString::fromStdString("エラー: " + path) +
                          ": PDF として読み取れません (can't find startxref)";
    EXPECT_EQ(w.status(), whole);
    EXPECT_EQ(w.statusText()->toolTip(), whole);
    const QStringList lines = w.statusText()->shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << "what does not fit is elided at the end";
    w.screenshot("long failure");
}

// A bundle that fails part way has given some of its labels and numbers to the copies made so
// far; the outcome says which, so that the user can go on from there.
TEST(WindowAfterARun, AFailedBundleSaysWhichNumbersItsCopiesTook) {
    struct Case {
        const char* meaning;
        bool count_label, pages_through, Val1, Val2;
        const char* pattern;
        bool fails_counting;  // a2.pdf cannot be read; otherwise a10.pdf cannot be copied
        QStringList notes;
    };
    const Case cases[] = {
        {"label and numbers",
         true,
         true,
         true,
         true,
         "#",
         false,
         {"作成済みのコピー 2 件の番号：「添付資料-1」～「添付資料-2」、1～5 ページ."}},
        {"the label alone counts up",
         true,
         false,
         true,
         true,
         "#",
         false,
         {"作成済みのコピー 2 件の番号：「添付資料-1」～「添付資料-2」."}},
        {"numbers through, as #/#, without a label",
         true,
         true,
         false,
         true,
         "#/#",
         false,
         {"作成済みのコピー 2 件の番号：1/6～5/6 ページ."}},
        {"a file that cannot be counted",
         true,
         true,
         true,
         true,
         "#",
         true,
         {"番号を付けたコピーはまだありません."}},
        {"nothing counted", false, false, true, true, "#", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writePdf(dir.path / "a1.pdf", 2);
        if (c.fails_counting) {
            std::ofstream(dir.path / "a2.pdf") << "%PDF-1.4\nnot a PDF\n";
        } else {
            writePdf(dir.path / "a2.pdf", 3);
        }
        writePdf(dir.path / "a10.pdf", 1, 1e11, 841.89);  // counted, then too large to draw
        ChangeDir in(dir.path);
        FormValues form;
        form.Val1 = c.Val1;
        form.Val2 = c.Val2;
        form.EditBox5 = c.pattern;
        form.options.count_label = c.count_label;
        form.options.pages_through = c.pages_through;
        RunThread thread(
            [](const FormValues& f, RunProgress& progress) {
                std::ostringstream out;
                run(f, out, progress);
            },
            nullptr);
        std::optional<RunOutcome> outcome;
        QObject::connect(&thread, &RunThread::runEnded,
                         [&](const RunOutcome& ended) { outcome = ended; });
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(thread.startRun(form));
        const bool ended = QTest::qWaitFor([&] { return outcome.has_value(); }, 120'000);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        EXPECT_EQ(outcome->kind, RunOutcome::Kind::Failed);
        EXPECT_EQ(outcome->notes, c.notes) << outcome->notes.join(" | ").toStdString();
    }
}

// Holds the run inside the save of the second file until the window asks it to stop.
struct HoldInSecondSave : RunProgress {
    HoldInSecondSave(RunProgress& window, std::atomic<bool>& held) : window(window), held(held) {}
    void fileStarted(int i, int n, const std::string& name) override {
        second_file = i == 2;
        window.fileStarted(i, n, name);
    }
    void pagesWritten(long long j, long long N) override {
        window.pagesWritten(j, N);
        if (!second_file || held) return;
        held = true;
        while (!window.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool stopRequested() override { return window.stopRequested(); }
    RunProgress& window;
    std::atomic<bool>& held;
    bool second_file = false;
};

TEST(WindowDuringARun, ClosingItAbandonsTheCopyInProgressAndVisitsNoLaterSource) {
    TempDir dir;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) writePdf(dir.path / name, 60);
    const std::vector<std::string> order = listed(dir.path);
    ChangeDir in(dir.path);  // outlives the window, which waits for the run
    std::ostringstream out;
    std::atomic<bool> held = false;
    auto w = std::make_unique<Window>([&](const FormValues& form, RunProgress& progress) {
        HoldInSecondSave hold(progress, held);
        run(form, out, hold);
    });
    QTest::mousePress(w->runButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 120'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->status() == "2/3 " + QString(order[1].c_str()); }));
    EXPECT_TRUE(writingACopyIn(dir.path)) << "the close comes while a copy is being written";

    ::testing::internal::CaptureStderr();
    w->widget->close();
    w.reset();  // returns once the run has ended
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::string first_copy = withSuffix(order[0], "_pg.pdf");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>({"a.pdf", "b.pdf", "c.pdf", first_copy}))
        << "only the sources and the finished copy";
    EXPECT_EQ(out.str(), order[0] + "を読み込んでいます.\n" + first_copy +
                             "にページ番号を追加しました.\n" + order[1] + "を読み込んでいます.\n");
    EXPECT_NE(err.find("中止しました.\n"), std::string::npos) << err;
    EXPECT_EQ(pageCount(dir.path / first_copy), 60);
}

}  // namespace
}  // namespace morvane
