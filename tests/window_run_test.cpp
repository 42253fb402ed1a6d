// The window while a run works off its thread: it answers, shows progress and the outcome,
// refuses a second run, and ends a run when it is closed.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/run_thread.h"
#include "app/window_texts.h"
#include "stamping/bundle/file_names.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// A run that reports reaching page 5 of 10 in the first of two files, then works until the test
// lets it end (or the window asks it to stop).
struct HeldRun {
    // The returned handler keeps a pointer to this object, so the object must outlive the window
    // that calls it. Polling stopRequested as well as released lets a closing window end the run
    // even when a failed assertion left the test before released was set.
    RunHandler handler() {
        return [this](const FormValues& form, RunProgress& progress) {
            {
                // The handler runs off the window's thread while the test may be asking runs() for
                // the count, so both take the lock.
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
    // Never set back by the struct: once it is true, later runs report their progress and return
    // at once, which is why the second run of the test below needs no further release.
    std::atomic<bool> released = false;
};

TEST(WindowDuringARun, TheWindowAnswersShowsProgressAndASecondPressStartsNothing) {
    HeldRun held;
    Window w(held.handler());
    w.screenshot("idle");
    // A run starts at the press. The release is sent too, so that a complete click is shown to
    // start one run and not two.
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
    // Aims near the left edge at half height, where a check box draws its box; the middle of a
    // wide widget may lie beyond its label.
    QTest::mouseClick(text_box, Qt::LeftButton, {}, QPoint(5, text_box->height() / 2));
    EXPECT_TRUE(text_box->isChecked()) << "a check box ticks during a run";
    // Typing after the start also prepares the snapshot check: the first run must still have
    // 添付資料-1, and the second must have 添付資料-1A.
    QTest::keyClicks(w.child<QLineEdit>("EditBox1"), "A");
    EXPECT_EQ(w.child<QLineEdit>("EditBox1")->text(), "添付資料-1A");

    QTest::mousePress(w.runButton(), Qt::LeftButton);
    QTest::mouseRelease(w.runButton(), Qt::LeftButton);
    held.released = true;
    ASSERT_TRUE(w.waitForRunEnd());
    QTest::qWait(0);  // a press kept for later would start its run now
    EXPECT_TRUE(w.runButton()->isEnabled());
    EXPECT_EQ(held.runs(), 1u) << "a press during a run starts nothing, now or later";
    // The run has ended, so nothing else touches the list and it is read without the lock.
    EXPECT_FALSE(held.forms[0].Val1) << "the run uses the snapshot taken at its press";
    EXPECT_EQ(held.forms[0].EditBox1, "添付資料-1");
    EXPECT_NE(w.widget->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(w.progressBar()->isVisible());

    QTest::mousePress(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    // Asserted, not just expected, because forms[1] is read next and exists only after a second
    // run.
    ASSERT_EQ(held.runs(), 2u) << "the next press after the run starts the next run";
    EXPECT_TRUE(held.forms[1].Val1);
    EXPECT_EQ(held.forms[1].EditBox1, "添付資料-1A");
}

// Progress reaches the window some twenty times a second: a file's start at once, the newest step
// a moment later, and nothing of it once the outcome is shown.
TEST(WindowDuringARun, ProgressShowsTheNewestStepAndNeverOverTheOutcome) {
    std::atomic<bool> ended = false;
    using std::chrono::milliseconds;
    Window w([&](const FormValues&, RunProgress& progress) {
        progress.fileStarted(1, 2, "a.pdf");
        std::this_thread::sleep_for(milliseconds(10));  // the start is shown, the window rests
        // Seven steps come in one burst, far faster than the window is told of them. Steps 1 to 6
        // may be passed over, but 7 must arrive while the run waits in the loop below, with no
        // later step to push it out.
        for (int j = 1; j <= 7; ++j) progress.pagesWritten(j, 10);
        while (!ended && !progress.stopRequested()) std::this_thread::sleep_for(milliseconds(1));
        // At twenty updates a second the pause between two is 50 ms, so after 60 ms the next
        // report has nothing to wait for. The one after it comes 10 ms later, inside the new
        // pause, and is still waiting when the run returns.
        std::this_thread::sleep_for(milliseconds(60));  // rested: the next news goes at once
        progress.pagesWritten(10, 10);
        std::this_thread::sleep_for(milliseconds(10));
        progress.fileStarted(2, 2, "b.pdf");  // waits for the rest, which the run's end cuts short
    });
    QTest::mouseClick(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.progressBar()->value() == 7; }))
        << "the newest step is shown, though it came within a twentieth of a second";
    EXPECT_EQ(w.status(), "1/2 a.pdf");
    ended = true;
    ASSERT_TRUE(w.waitForRunEnd());
    const QString outcome = w.status();
    // Three pauses of 50 ms: a report still waiting when the run ended would have been shown by
    // now.
    QTest::qWait(150);
    EXPECT_FALSE(w.progressBar()->isVisible());
    EXPECT_EQ(w.status(), outcome) << "the last news, left untold, is not shown over the outcome";
}

// Returns the first line that begins with start, or an empty string if there is none. With a start
// that is not empty the two cannot be confused, since a line found holds at least start itself.
std::string lineStartingWith(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(start)) return line;
    return "";
}

// The outcome's lines as the window shows them, and the colour of the first, which carries the
// outcome's mark.
struct ShownOutcome {
    QStringList lines;
    QColor colour;
};
// The label holds HTML, so the colour is found by letting a QTextDocument parse it and taking the
// format of the first fragment in the first block. An empty label has no fragment to read, so call
// this only once an outcome is shown.
ShownOutcome shownOutcome(const Window& w) {
    auto* details = w.child<QLabel>("status_details");
    QTextDocument document;
    document.setHtml(details->text());
    const QTextCharFormat first = document.begin().begin().fragment().charFormat();
    return {w.details().split('\n'), first.foreground().color()};
}

TEST(WindowAfterARun, EachOutcomeHasItsMarkAndColourAndIsShownWhole) {
    // One row is a folder and a form together with the outcome they must give.
    struct Case {
        const char* meaning;
        int pdfs;      // good ones, a.pdf, b.pdf...
        bool damaged;  // and a damaged bad.pdf
        bool Val1, Val2;
        const char* EditBox7;
        std::vector<const char*> lines;  // empty: the failure is checked below
        Tone tone;
        bool open_folder;
    };
    const Case cases[] = {
        {"success",
         2,
         false,
         true,
         true,
         "14",
         {"✔ コピー 2 件を作成しました. フォルダを開く"},
         Tone::Success,
         true},
        {"no PDF",
         0,
         false,
         false,
         true,
         "14",
         {"∅ このフォルダに PDF ファイルはありません."},
         Tone::Information,
         false},
        {"nothing to do",
         1,
         false,
         false,
         false,
         "14",
         {"☐ 文字列もページ番号も選ばれていません."},
         Tone::Information,
         false},
        {"damaged file", 0, true, false, true, "14", {}, Tone::Failure, false},
        {"bad field",
         1,
         false,
         true,
         false,
         "14pt",
         {"✖ 実行できませんでした.",
          "「ページ番号の挿入」のフォントサイズの値「14pt」は整数ではありません.",
          "コピーは作成されていません."},
         Tone::Failure,
         false},
    };
    // Gathers the first character of each outcome. Five cases give four entries, ✔, ∅, ☐ and ✖,
    // because the damaged file and the bad field are both failures.
    std::set<QString> marks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        for (int k = 0; k < c.pdfs; ++k) writePdf(dir.path / (std::string(1, 'a' + k) + ".pdf"), 2);
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before the run reads it.
        if (c.damaged) std::ofstream(dir.path / "bad.pdf") << "%PDF-1.4\nnot a PDF\n";
        ChangeDir in(dir.path);
        Window w(realRun);
        // Taken before any run, as the measure for the growth checked at the end of the case.
        const int idle_height = w.widget->height();
        w.child<QCheckBox>("CheckBox1")->setChecked(c.Val1);
        w.child<QCheckBox>("CheckBox2")->setChecked(c.Val2);
        // The value is checked even when page numbers are off: the bad field row leaves CheckBox2
        // unticked and still expects the run to refuse 14pt.
        w.child<QLineEdit>("EditBox7")->setText(c.EditBox7);

        ::testing::internal::CaptureStderr();
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        // Kept in a variable so that the capture of standard error is ended first. An assertion
        // here would leave the test with the capture still on.
        const bool ended = w.waitForRunEnd();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        const ShownOutcome shown = shownOutcome(w);
        // Standard error must agree with the window: an error line for the failures, and none when
        // there was simply no PDF or nothing to do.
        if (c.tone == Tone::Failure) {
            EXPECT_NE(lineStartingWith(err, "エラー: "), "") << err;
        } else {
            EXPECT_EQ(lineStartingWith(err, "エラー: "), "") << err;
        }
        // Only the first two lines have wording fixed by the program; the reader's own account may
        // follow them, so the row carries no list.
        if (c.lines.empty()) {
            EXPECT_EQ(shown.lines.value(0), "✖ bad.pdf を処理できませんでした.");
            EXPECT_EQ(shown.lines.value(1), "PDF として読み取れません");
        } else {
            // value() gives an empty string past the end, so an outcome with too few lines fails
            // the comparison instead of reading outside the list.
            for (size_t k = 0; k < c.lines.size(); ++k)
                EXPECT_EQ(shown.lines.value(static_cast<int>(k)).toStdString(), c.lines[k]);
        }
        marks.insert(shown.lines.value(0).left(1));
        EXPECT_EQ(shown.colour, toneColour(c.tone, w.widget->palette()));
        // The count is taken after the run, so copies are in it: the success case has 2 sources
        // and 2 copies, hence 4, and the damaged case has 0 + 1 = 1.
        EXPECT_EQ(w.status(),
                  QDir::currentPath() +
                      QString("：PDF %1 件").arg(c.pdfs + c.damaged + (c.open_folder ? 2 : 0)))
            << "the line below 実行 counts the folder for the next run";

        // The window grows to show every line, and gives the height back at the next press.
        auto* details = w.child<QLabel>("status_details");
        // The label's position is relative to its parent, so it is mapped to the window before
        // being compared with the window's rectangle.
        const QRect shown_area(details->mapTo(w.widget.get(), QPoint()), details->size());
        // heightForWidth is the height the wrapped text needs at the present width; a lower label
        // would cut off its last lines.
        EXPECT_GE(details->height(), details->heightForWidth(details->width()));
        EXPECT_TRUE(w.widget->rect().contains(shown_area)) << "every line is inside the window";
        EXPECT_GT(w.widget->height(), idle_height);
        w.screenshot(c.meaning);
        if (c.open_folder) {
            EXPECT_TRUE(details->text().contains("<a href")) << "with a link that opens the folder";
        }
    }
    EXPECT_EQ(marks.size(), 4u) << "success, no PDF, nothing to do and failure look different";
}

TEST(WindowAfterARun, AFailureDeepInJapaneseFoldersNamesTheFileTheReasonAndTheCopiesMade) {
    TempDir dir;
    const fs::path deep =
        dir.path / "令和6年度" / "総務部" / "会議資料" / "第3回定例会" / "添付書類";
    fs::create_directories(deep);
    for (const char* name : {"議事次第.pdf", "出席者名簿.pdf"}) writePdf(deep / name, 2);
    std::ofstream(deep / "破損した報告書.pdf") << "%PDF-1.4\nnot a PDF\n";
    const std::vector<std::string> order = listed(deep);
    // The position of the damaged file in the listing is the number of files copied before it,
    // from 0 to 2. It is worked out from the listing so that the test does not depend on how the
    // Japanese names sort.
    const int copies_before = static_cast<int>(
        std::find(order.begin(), order.end(), "破損した報告書.pdf") - order.begin());
    ChangeDir in(deep);
    Window w(realRun);
    ::testing::internal::CaptureStderr();
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    const bool ended = w.waitForRunEnd();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    // Standard error gives the full path, while the window, with less room, gives the file name
    // alone.
    EXPECT_NE(err.find("エラー: " + (deep / "破損した報告書.pdf").native() +
                       ": PDF として読み取れません ("),
              std::string::npos)
        << "standard error keeps its line: " << err;
    const QStringList lines = w.details().split('\n');
    // The lines are read with [] below, which needs all four to exist.
    ASSERT_GE(lines.size(), 4) << w.details().toStdString();
    EXPECT_EQ(lines[0], "✖ 破損した報告書.pdf を処理できませんでした.");
    EXPECT_EQ(lines[1], "PDF として読み取れません");
    EXPECT_FALSE(lines[2].isEmpty()) << "qpdf's own account follows";
    EXPECT_FALSE(lines[2].contains("読み取れません"));
    // With no copy made the outcome uses another sentence, not a count of 0.
    EXPECT_EQ(
        lines[3],
        copies_before > 0
            ? QString("それまでに作成したコピー %1 件はそのまま残っています.").arg(copies_before)
            : QString("コピーは作成されていません."));
    auto* details = w.child<QLabel>("status_details");
    EXPECT_GE(details->height(), details->heightForWidth(details->width())) << "shown whole";
    // The label's lower edge, in window coordinates, must not pass the bottom of the window.
    EXPECT_LE(details->mapTo(w.widget.get(), QPoint(0, details->height())).y(), w.widget->height());
    w.screenshot("failure deep in Japanese folders");

    ::testing::internal::CaptureStderr();
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    // Read straight after the press, before the test waits for anything, so the old text must be
    // cleared by the press itself and not by the new run's end.
    EXPECT_TRUE(w.details().isEmpty()) << "the next press clears the outcome";
    ASSERT_TRUE(w.waitForRunEnd());
    ::testing::internal::GetCapturedStderr();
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
    // With 2 pages in a1 and 3 in a2, the finished copies have labels 1 and 2 and pages 1 to 5.
    // The single page of a10 is counted although its copy fails, so the pattern #/# has the total
    // 6 and gives 1/6 to 5/6. Without any counting there is nothing to go on from, and no note.
    const Case cases[] = {
        {"label and numbers",
         true,
         true,
         true,
         true,
         "#",
         false,
         {"作成済みのコピー 2 件の番号：「添付資料-1」～「添付資料-2」、ページ番号 1～5."}},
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
         {"作成済みのコピー 2 件の番号：ページ番号 1/6～5/6."}},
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
        // Files are counted before the first copy is made, so a damaged a2 ends the run with no
        // numbered copy at all, although a1 before it is good.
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
        // Drives the run's thread without a window, so the fields of the outcome can be checked
        // apart from the text made of them.
        RunThread thread(
            [](const FormValues& f, RunProgress& progress) {
                std::ostringstream out;
                run(f, out, progress);
            },
            nullptr);
        std::optional<RunOutcome> outcome;
        // Connected before the start, so that even a run that fails at once cannot end unheard.
        QObject::connect(&thread, &RunThread::runEnded,
                         [&](const RunOutcome& ended) { outcome = ended; });
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(thread.startRun(form));
        const bool ended = QTest::qWaitFor([&] { return outcome.has_value(); }, 120'000);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        EXPECT_EQ(outcome->kind, RunOutcome::Kind::Failed);
        EXPECT_EQ(outcome->notes, c.notes) << outcome->notes.join(" | ").toStdString();
        // The file is named, apart from the reason, even when it fails before any copy starts.
        EXPECT_EQ(outcome->failed_file, c.fails_counting ? "a2.pdf" : "a10.pdf");
        EXPECT_EQ(outcome->reason, c.fails_counting ? "PDF として読み取れません"
                                                    : "ページの大きさが扱える範囲を超えています");
        // The full path belongs to standard error; a slash here would mean that some of it had
        // come through to the user.
        EXPECT_FALSE(outcome->detail.contains('/')) << outcome->detail.toStdString();
    }
}

// The note on pages the A4 page cut off names the file as it is listed, whatever the name holds.
TEST(WindowAfterARun, ACutOffNoteNamesTheFileAsListed) {
    // %1 and %2 are the placeholders of QString::arg. If a message were filled in by one arg call
    // after another, a marker inside the name could be taken for a place to fill, and the name
    // would come out changed.
    for (const char* name : {"a3.pdf", "見積%1.pdf", "%2 と %1.pdf"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        // At 1190.55 points the page is twice as wide as upright A4, so its one page has to lose a
        // part.
        writePdf(dir.path / name, 1, 1190.55, 841.89);  // A3 landscape
        ChangeDir in(dir.path);
        RunThread thread(realRun, nullptr);
        std::optional<RunOutcome> outcome;
        QObject::connect(&thread, &RunThread::runEnded,
                         [&](const RunOutcome& ended) { outcome = ended; });
        FormValues form;
        ASSERT_TRUE(thread.startRun(form));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 120'000));
        EXPECT_EQ(outcome->kind, RunOutcome::Kind::Stamped);
        // The expected text is joined with +, which leaves any % in the name alone.
        EXPECT_EQ(outcome->notes.value(0),
                  QString(name) + ": 1 ページが A4 に収まらず、はみ出した部分が切り取られました.");
    }
}

// Holds the run inside the save of the second file until the window asks it to stop.
struct HoldInSecondSave : RunProgress {
    // Keeps references only, so the window's progress object and the flag must outlive it. The
    // tests build it inside the handler, where it lasts exactly as long as the run.
    HoldInSecondSave(RunProgress& window, std::atomic<bool>& held) : window(window), held(held) {}
    void fileStarted(int i, int n, const std::string& name) override {
        second_file = i == 2;
        window.fileStarted(i, n, name);
    }
    void sourceRead(int percent) override { window.sourceRead(percent); }
    void fileCopied(int i, const RunFile& file) override { window.fileCopied(i, file); }
    void pagesWritten(long long j, long long N) override {
        // Passed on before the hold begins, so the window has the news of this page before the
        // thread stops to wait.
        window.pagesWritten(j, N);
        if (!second_file || held) return;
        // Set before the loop: the test waits for this flag before it asks for the stop, and the
        // loop waits for that stop.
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
    // Held by pointer so that the test can destroy the window at a chosen moment and still look at
    // the folder and the output afterwards.
    auto w = std::make_unique<Window>([&](const FormValues& form, RunProgress& progress) {
        HoldInSecondSave hold(progress, held);
        run(form, out, hold);
    });
    QTest::mousePress(w->runButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 120'000));
    // The flag is set on the run's thread, while the status arrives through the window's event
    // loop and may come later, so it has a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->status() == "2/3 " + QString(order[1].c_str()); }));
    EXPECT_TRUE(writingACopyIn(dir.path)) << "the close comes while a copy is being written";

    ::testing::internal::CaptureStderr();
    w->widget->close();
    // Only after this may out and the folder be read, as no run is left that could still write to
    // them.
    w.reset();  // returns once the run has ended
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::string first_copy = withSuffix(order[0], "_pg.pdf");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>({"a.pdf", "b.pdf", "c.pdf", first_copy}))
        << "only the sources and the finished copy";
    // The second file has its reading line but no line for a finished copy, and the third has no
    // line at all: the run ended inside the second.
    EXPECT_EQ(out.str(), order[0] + "を読み込んでいます.\n" + first_copy +
                             "にページ番号を追加しました.\n" + order[1] + "を読み込んでいます.\n");
    EXPECT_NE(err.find("中止しました.\n"), std::string::npos) << err;
    // The copy finished before the close must be whole, with all 60 pages of its source.
    EXPECT_EQ(pageCount(dir.path / first_copy), 60);
}

TEST(WindowDuringARun, EscOrStopEndsItThereAndTheWindowStaysWithTheStoppedOutcome) {
    // Both ways must lead to the same outcome, so they share one body and differ only in how the
    // stop is asked for.
    const std::pair<const char*, std::function<void(const Window&)>> ways[] = {
        {"Esc", [](const Window& w) { QTest::keyClick(w.widget.get(), Qt::Key_Escape); }},
        {"中止",
         [](const Window& w) {
             auto* stop = w.child<QWidget>("stop_button");
             ASSERT_TRUE(stop->isVisible()) << "中止 shows during a run";
             QTest::mouseClick(stop, Qt::LeftButton);
         }},
    };
    for (const auto& [way, stop] : ways) {
        SCOPED_TRACE(way);
        TempDir dir;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) writePdf(dir.path / name, 60);
        const std::vector<std::string> order = listed(dir.path);
        ChangeDir in(dir.path);
        std::ostringstream out;
        // New for each way, like the folder and the window: the flag is never set back, and one
        // left true would let the second file through without a hold.
        std::atomic<bool> held = false;
        Window w([&](const FormValues& form, RunProgress& progress) {
            HoldInSecondSave hold(progress, held);
            run(form, out, hold);
        });
        EXPECT_FALSE(w.child<QWidget>("stop_button")->isVisible())
            << "中止 shows only during a run";
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 120'000));
        ASSERT_TRUE(writingACopyIn(dir.path)) << "the stop comes while a copy is being written";

        ::testing::internal::CaptureStderr();
        stop(w);
        // Stored for the same reason as in the tests above: the capture has to end before an
        // assertion may leave the test.
        const bool ended = w.waitForRunEnd();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(w.widget->isVisible()) << "the window stays open";
        EXPECT_NE(err.find("中止しました.\n"), std::string::npos) << err;
        const std::string first_copy = withSuffix(order[0], "_pg.pdf");
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>({"a.pdf", "b.pdf", "c.pdf", first_copy}))
            << "the copy in progress left nothing";
        // Only the first two lines are compared; the stopped outcome goes on to name the files
        // left over.
        EXPECT_EQ(w.details().section('\n', 0, 1).toStdString(),
                  "■ 中止しました.\nそれまでに作成したコピー 1 件はそのまま残っています.");
        EXPECT_FALSE(w.child<QWidget>("stop_button")->isVisible());
        w.screenshot(("stopped by " + std::string(way)).c_str());
    }
}

}  // namespace
}  // namespace morvane
