// The window guides its user: choosing the folder, what a press will do there, the keyboard's
// way through the window, fonts from 9 to 12 points, colours that read on light and dark themes,
// and opening the folder afterwards.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <QtMath>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/window_texts.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// The folder chooser that Ctrl+O or the folder button opened, once it shows.
QFileDialog* chooserOf(const Window& w) {
    // The lambda stores the latest lookup on each poll, so the pointer returned is the one that
    // was found visible. If the wait runs out, the answer is null even where a chooser exists but
    // never showed.
    QFileDialog* chooser = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        chooser = w.widget->findChild<QFileDialog*>("folder_chooser");
        return chooser && chooser->isVisible();
    });
    return shown ? chooser : nullptr;
}

// Puts folder into the chooser's name field and presses Enter there. (Typing it key by key is
// left to the smoke test in a real X server: offscreen, the chooser's completion takes the
// focus from the field.)
void enterInChooser(const Window& w, const fs::path& folder) {
    // An ASSERT here leaves only this helper, not the test that called it: after a failure the
    // caller goes on, and its own expectations fail too.
    QFileDialog* chooser = chooserOf(w);
    ASSERT_NE(chooser, nullptr) << "no folder chooser opened";
    // The field is looked up by the object name Qt's own file dialog gives it, so the chooser has
    // to be Qt's dialog and not the platform's native one.
    auto* field = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromStdString(folder.native()));
    QTest::keyClick(field, Qt::Key_Return);
    // This waits for the dialog to be gone from the window's children, not merely hidden. A dialog
    // that lingered could be found again by the next search.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.widget->findChild<QFileDialog*>(); }))
        << "the chooser stayed open";
}

// Drags what from a file manager and drops it on widget.
void dropOn(QWidget* widget, const fs::path& what) {
    // The events hold a bare pointer to data and don't own it. It may live on the stack because
    // sendEvent returns only after the event has been handled.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(what.native()))});
    data.setText(QString::fromStdString(what.native()));  // file managers add the path as text
    const QPointF at = widget->rect().center();
    // The enter event has to come first, as in a real drag: Qt hands a drop to the widget that
    // accepted the drag when it entered.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &drop);
}

// Each way of choosing is followed by the same three checks: the status line, the preview and a
// real run must agree on the new folder. A way that updated just one of them would fail on the
// others.
TEST(WindowGuide, AChosenFolderIsTheOneTheNextRunAndThePreviewUse) {
    struct Way {
        const char* meaning;
        std::function<void(const Window&, const fs::path& folder)> choose;
    };
    const Way ways[] = {
        {"Ctrl+O, the folder in the chooser and Enter",
         [](const Window& w, const fs::path& folder) {
             QTest::keyClick(w.widget.get(), Qt::Key_O, Qt::ControlModifier);
             enterInChooser(w, folder);
         }},
        {"the folder button",
         [](const Window& w, const fs::path& folder) {
             QTest::mouseClick(w.child<QToolButton>("choose_folder"), Qt::LeftButton);
             enterInChooser(w, folder);
         }},
        {"the folder dropped on a field, which keeps its text",
         [](const Window& w, const fs::path& folder) {
             // The dropped data also carries the path as text, which a line edit would normally
             // insert. The field keeping its text shows that the drop was taken as a choice of
             // folder instead.
             dropOn(w.child<QLineEdit>("EditBox1"), folder);
             EXPECT_EQ(w.child<QLineEdit>("EditBox1")->text(), "添付資料-1");
         }},
        {"a PDF of the folder dropped on the window",
         [](const Window& w, const fs::path& folder) {
             // What is dropped here is a file, and the folder expected afterwards is the one that
             // holds it.
             dropOn(w.widget.get(), folder / "選んだ資料.pdf");
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.meaning);
        // Both folders hold one PDF, so the count alone couldn't tell them apart. The path in the
        // status line and the differing file names do.
        TempDir start, chosen;
        writePdf(start.path / "最初の資料.pdf", 1);
        const fs::path folder = chosen.path / "選んだフォルダ";
        fs::create_directory(folder);
        writePdf(folder / "選んだ資料.pdf", 1);
        // The working folder is changed before the window is built, because the window starts out
        // on the folder that is current at that moment.
        ChangeDir in(start.path);
        Window w(realRun);
        way.choose(w, folder);
        EXPECT_EQ(w.status(), QString::fromStdString(folder.native()) + "：PDF 1 件");

        QTest::mouseClick(w.child<QToolButton>("preview_toggle"), Qt::LeftButton);
        auto* previewed = w.child<QComboBox>("preview_file");
        // The preview fills in its file list some time after the panel opens, hence a wait, where
        // the status line above has to be right at once.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return previewed->currentText() == "選んだ資料.pdf"; }, 30000))
            << "the preview shows " << previewed->currentText().toStdString();

        // No release is sent: the press alone must start the run. It must also have disabled the
        // button by the time it returns, since waitForRunEnd looks for an enabled button and would
        // otherwise be satisfied before the run began.
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        EXPECT_TRUE(fs::exists(folder / "選んだ資料_pg.pdf"))
            << "the run stamped the chosen folder";
        // The whole listing is compared, so a copy of any name left in the starting folder fails
        // the test.
        EXPECT_EQ(namesIn(start.path), std::set<std::string>{"最初の資料.pdf"})
            << "and not the one it started in";
    }
}

TEST(WindowGuide, BeforeAPressTheLineCountsWhatARunWouldTake) {
    struct Case {
        const char* meaning;
        std::vector<const char*> files;
        const char* counted;
        std::vector<const char*> lines;
    };
    // In the last case seven names end in lower-case .pdf. Four of them are copies: a_pg, a_int_pg
    // and a_pg_pg go back to a.pdf, and b_int to b.pdf. That leaves a, b and c_pg as sources.
    // SCAN0001.PDF, Report.Pdf and x.pdf.PDF make the three upper-case names; a bare .PDF and
    // notes.txt count nowhere.
    const Case cases[] = {
        {"sources only", {"a.pdf", "b.pdf", "notes.txt"}, "：PDF 2 件", {}},
        {"a scan in upper case only",
         {"SCAN0001.PDF"},
         "：PDF 0 件",
         {"ℹ 名前が \".PDF\" など大文字で終わるファイル 1 件は対象外です (対象は小文字の \".pdf\" "
          "だけです)."}},
        {"copies of earlier runs beside their sources, and upper-case names",
         {"a.pdf", "b.pdf", "a_pg.pdf", "a_int_pg.pdf", "b_int.pdf", "a_pg_pg.pdf",
          "c_pg.pdf",  // no c.pdf: an ordinary source
          "SCAN0001.PDF", "Report.Pdf", "x.pdf.PDF", ".PDF", "notes.txt"},
         "：PDF 7 件",
         {"⚠ うち 4 件は前回の実行で作られたコピーです. 実行するとこれにもスタンプが押されます.",
          "ℹ 名前が \".PDF\" など大文字で終わるファイル 3 件は対象外です (対象は小文字の \".pdf\" "
          "だけです)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        for (const char* name : c.files) {
            // All but the text files are real PDFs, the upper-case ones too, so those are passed
            // over for their names and not for their contents. The run below also needs sources it
            // can read.
            if (std::string(name).ends_with("txt"))
                std::ofstream(dir.path / name) << "notes";
            else
                writePdf(dir.path / name, 1);
        }
        ChangeDir in(dir.path);
        Window w(realRun);
        EXPECT_EQ(w.status(), QDir::currentPath() + c.counted);
        // With no lines expected, the join gives an empty string, so the first case also checks
        // that no notice appears.
        QStringList lines;
        for (const char* line : c.lines) lines << line;
        EXPECT_EQ(w.details(), lines.join('\n'));
        w.screenshot(c.meaning);

        // The run takes exactly what the line counted.
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        // Split at spaces, "：PDF 7 件" gives "：PDF", "7" and "件", so section 1 is the number 7. The
        // expected number of copies thus comes from the same text that the status line was
        // compared with.
        const int pdfs = QString(c.counted).section(' ', 1, 1).toInt();
        // With nothing to stamp there is no line about copies made, so the upper-case case checks
        // just that the press comes to an end.
        if (pdfs > 0) {
            EXPECT_TRUE(w.details().startsWith(QString("✔ コピー %1 件を作成しました.").arg(pdfs)))
                << w.details().toStdString();
        }
    }
}

// The line follows the folder as files come and go from outside, within a moment, but not while
// a run works, whose own copies come and go; its end counts the folder as it then is.
TEST(WindowGuide, TheLineFollowsTheFolderWhileNoRunWorks) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    ChangeDir in(dir.path);
    // The handler waits on this flag while the test goes on driving the window, so the two run on
    // different threads and the flag must be atomic. It is declared before the window so that it
    // outlives the handler that refers to it.
    std::atomic<bool> released = false;
    Window w([&](const FormValues&, RunProgress& progress) {
        progress.fileStarted(1, 1, "a.pdf");
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const QString folder = QDir::currentPath();
    const QString earlier_copy =
        "⚠ うち 1 件は前回の実行で作られたコピーです. 実行するとこれにもスタンプが押されます.";
    // The line and the notice are compared in the same poll, so a moment in which just one of them
    // has caught up doesn't pass.
    const auto shows = [&](const QString& line, const QString& details) {
        return QTest::qWaitFor([&] { return w.status() == line && w.details() == details; }, 2000);
    };
    ASSERT_TRUE(shows(folder + "：PDF 1 件", ""));

    writePdf(dir.path / "b.pdf", 1);
    writePdf(dir.path / "a_pg.pdf", 1);
    // The three are a.pdf, b.pdf and a_pg.pdf: an earlier copy is still a PDF the run would take,
    // so it is in the count as well as in the notice.
    EXPECT_TRUE(shows(folder + "：PDF 3 件", earlier_copy))
        << "added: " << w.details().toStdString();
    fs::remove(dir.path / "a_pg.pdf");
    EXPECT_TRUE(shows(folder + "：PDF 2 件", "")) << "removed: " << w.details().toStdString();

    QTest::mousePress(w.runButton(), Qt::LeftButton);
    // This text comes from the handler's fileStarted(1, 1, "a.pdf"). Waiting for it makes sure the
    // run is under way before the folder changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.status() == "1/1 a.pdf"; }));
    writePdf(dir.path / "c.pdf", 1);
    // The wait is meant to run out: the line has to stay as it is for the full 1.5 seconds after
    // c.pdf appears. A shorter time could miss a late recount.
    EXPECT_FALSE(QTest::qWaitFor([&] { return w.status() != "1/1 a.pdf"; }, 1500))
        << "the line counted the folder while the run worked: " << w.status().toStdString();
    released = true;
    ASSERT_TRUE(w.waitForRunEnd());
    // No wait here: the new count, a, b and c, must be in place as soon as the button takes
    // presses again.
    EXPECT_EQ(w.status(), folder + "：PDF 3 件") << "and caught up after it";
}

// A bundle leaves copies of earlier runs out, as its preview says; the line says the same, and
// follows the options as they are ticked.
TEST(WindowGuide, BeforeAPressABundleSaysItLeavesEarlierCopiesOut) {
    const QString stamped =
        "⚠ うち 1 件は前回の実行で作られたコピーです. 実行するとこれにもスタンプが押されます.";
    const QString left_out =
        "⚠ うち 1 件は前回の実行で作られたコピーです. 番号を付けるファイルから外します.";
    struct Case {
        const char* ticked;  // the option that makes the run a bundle
    };
    for (const Case c : {Case{"count_label"}, Case{"pages_through"}}) {
        SCOPED_TRACE(c.ticked);
        TempDir dir;
        // Of the three files a_pg.pdf is the one earlier copy, made from a.pdf, which gives the 1
        // in both notices.
        for (const char* name : {"a.pdf", "b.pdf", "a_pg.pdf"}) writePdf(dir.path / name, 1);
        ChangeDir in(dir.path);
        Window w(realRun);
        EXPECT_EQ(w.details(), stamped);
        w.child<QCheckBox>("CheckBox1")->setChecked(true);  // counting waits for the label
        EXPECT_EQ(w.details(), stamped);
        auto* option = w.child<QCheckBox>(c.ticked);
        option->setChecked(true);
        EXPECT_EQ(w.details(), left_out);
        // The count stays at 3 although the bundle will take two: the line counts the PDFs in the
        // folder, and the notice below it says which of them the run leaves out.
        EXPECT_EQ(w.status(), QDir::currentPath() + "：PDF 3 件");
        w.child<QCheckBox>("label_first_page_only")->setChecked(true);
        EXPECT_EQ(w.details(), left_out) << "another option leaves the bundle as it is";

        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        // A copy made from a_pg.pdf would add its endings to that whole name, so the missing
        // a_pg_int_pg.pdf shows that the file wasn't taken as a source.
        EXPECT_FALSE(fs::exists(dir.path / "a_pg_int_pg.pdf")) << "the run left the copy out too";
        // The copies just made are earlier copies now.
        EXPECT_TRUE(w.details().endsWith("番号を付けるファイルから外します."))
            << w.details().toStdString();
        // From here on just the end of the notice is compared, because the run has added copies
        // and the number in it is no longer 1.
        option->setChecked(false);
        EXPECT_TRUE(w.details().endsWith("実行するとこれにもスタンプが押されます."))
            << w.details().toStdString();
    }
}

// What Qt warns of while the window is built reaches a terminal the user started it from.
std::vector<std::string> qt_warnings;
// Qt takes a plain function pointer as its message handler, so this can't be a lambda with
// captures, and what it collects has to live outside the test. Debug and info messages are
// dropped; warnings and worse are kept.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) qt_warnings.push_back(message.toStdString());
}

TEST(WindowGuide, TabLeavesRunInBothDirectionsAndGoesThroughThePanelAndAround) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 2);
    ChangeDir in(dir.path);
    qt_warnings.clear();
    // The handler is in place just while the window is built and shown, and the earlier one goes
    // back straight after, so that later messages are reported as usual.
    const QtMessageHandler before = qInstallMessageHandler(keepWarning);
    Window w([](const FormValues&, RunProgress&) {});
    qInstallMessageHandler(before);
    // The text after << is evaluated only when the expectation fails, so front() isn't called on
    // an empty list.
    EXPECT_TRUE(qt_warnings.empty()) << "setting the Tab order warns: " << qt_warnings.front();
    // A spin box's field stands for the spin box.
    auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return std::string("nothing");
        // This climbs for as long as the parent passes its focus on to the widget in hand, so a
        // compound widget is reported under its own name and not under that of its inner part. A
        // null focus was answered above.
        while (focus->parentWidget() && focus->parentWidget()->focusProxy() == focus)
            focus = focus->parentWidget();
        return focus->objectName().toStdString();
    };
    // The key goes to whichever widget has the focus at that moment, so each press continues from
    // where the last one led.
    auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    w.runButton()->setFocus();
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), "choose_folder") << "Tab leaves 実行 forwards";
    // The Tab above has moved the focus away, so it is put back before the other direction is
    // tried.
    w.runButton()->setFocus();
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "CheckBox2") << "Shift+Tab leaves 実行 backwards";

    // The label's options take the focus only where they can be used: once the label is stamped.
    w.child<QCheckBox>("CheckBox1")->setChecked(true);
    // Ctrl+P opens the panel. Tab skips widgets that are hidden or disabled, so the panel must be
    // open, and its page field enabled, before the walk can include them.
    QTest::keyClick(w.widget.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.child<QWidget>("preview_page")->isEnabled(); }))
        << "the preview shows a page";
    w.child<QLineEdit>("EditBox1")->setFocus();
    std::vector<std::string> order{focused()};
    // The size test lets the first press happen, when front and back are still the same entry. The
    // walk ends on returning to EditBox1, and the limit of 40 stops it if the order circles
    // without ever coming back there.
    for (int k = 0; k < 40 && (order.size() == 1 || order.back() != order.front()); ++k) {
        press(Qt::Key_Tab);
        order.push_back(focused());
    }
    // The list holds 31 widgets and then EditBox1 again, so a correct walk takes 31 presses,
    // within the limit of 40. Adding a widget to the window means adding its name here at its
    // place in the order.
    const std::vector<std::string> expected{"EditBox1",
                                            "EditBox2",
                                            "EditBox3",
                                            "EditBox4",
                                            "EditBox5",
                                            "EditBox6",
                                            "EditBox7",
                                            "EditBox8",
                                            "EditBox9",
                                            "CheckBox1",
                                            "CheckBox2",
                                            "run_button",
                                            "choose_folder",
                                            "preview_toggle",
                                            "count_label",
                                            "numbers_from_names",
                                            "pages_through",
                                            "label_first_page_only",
                                            "label_colour",
                                            "label_boxed",
                                            "label_right_aligned",
                                            "keep_page_size",
                                            "embed_fonts",
                                            "choose_output_folder",
                                            "preset",
                                            "save_preset",
                                            "delete_preset",
                                            "preview_file",
                                            "copy_list",
                                            "preview_page",
                                            "preview_full_size",
                                            "EditBox1"};
    EXPECT_EQ(order, expected) << "Tab goes through every widget in reading order, and around";

    // The forward walk ended on EditBox1, which is where this one begins. With 32 names expected
    // it presses Shift+Tab 31 times, and since the list starts and ends with the same name, its
    // reverse starts there too.
    std::vector<std::string> backwards{focused()};
    for (size_t k = 1; k < expected.size(); ++k) {
        press(Qt::Key_Backtab);
        backwards.push_back(focused());
    }
    EXPECT_EQ(backwards, std::vector<std::string>(expected.rbegin(), expected.rend()))
        << "Shift+Tab goes the same way back";
}

// The panel's mnemonics, whichever options it holds: a box or button by its text, a field by the
// caption that names it.
std::vector<std::pair<QKeySequence, QWidget*>> mnemonicsOf(QWidget* panel) {
    std::vector<std::pair<QKeySequence, QWidget*>> found;
    for (auto* widget : panel->findChildren<QWidget*>()) {
        // QKeySequence::mnemonic gives an empty sequence for a text that marks no key. Such
        // entries are collected too and taken out together below.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            found.emplace_back(QKeySequence::mnemonic(button->text()), button);
        // A caption counts only when it has a buddy, and the pair then names the buddy, since that
        // is the widget which gets the focus.
        if (auto* caption = qobject_cast<QLabel*>(widget); caption && caption->buddy())
            found.emplace_back(QKeySequence::mnemonic(caption->text()), caption->buddy());
    }
    std::erase_if(found, [](const auto& m) { return m.first.isEmpty(); });
    return found;
}

// With the panel closed, a mnemonic of one of its options types nothing into the field that has
// the focus: it opens the panel and does what it does there.
TEST(WindowGuide, ThePanelsMnemonicsOpenItWhenItIsClosedAndTypeNothing) {
    TempDir dir;
    ChangeDir in(dir.path);
    Window w([](const FormValues&, RunProgress&) {});
    auto* panel = w.child<QWidget>("preview_panel");
    auto* toggle = w.child<QToolButton>("preview_toggle");
    // The keys are read while the panel is still closed, as findChildren finds hidden widgets as
    // well. The pointers stay good throughout because the panel belongs to the window.
    const auto mnemonics = mnemonicsOf(panel);
    // While the label is clear, its options' keys open the panel on them greyed and tick nothing.
    auto* count = w.child<QCheckBox>("count_label");
    QTest::keyClick(w.child<QLineEdit>("EditBox1"), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(count->isEnabled());
    // A tick may arrive a little after the key press, as the wait further down allows for, so the
    // box is watched for 300 ms before it is taken as left alone.
    EXPECT_FALSE(QTest::qWaitFor([&] { return count->isChecked(); }, 300));
    QTest::mouseClick(toggle, Qt::LeftButton);
    // With the label on, its options are enabled, so from here on their keys can be expected to
    // tick them.
    w.child<QCheckBox>("CheckBox1")->setChecked(true);
    QStringList keys;
    for (const auto& [key, widget] : mnemonics) keys << key.toString();
    // These keys must be among those found. Without this check an empty list would let the loop
    // below pass without testing anything.
    for (const char* key : {"Alt+F", "Alt+T", "Alt+1", "Alt+C", "Alt+S"})
        EXPECT_TRUE(keys.contains(key)) << key << " among " << keys.join(' ').toStdString();

    for (const auto& [key, widget] : mnemonics) {
        SCOPED_TRACE(key.toString().toStdString());
        // This relies on the click that closes the panel at the end of the previous round. If the
        // panel were already open, the key wouldn't have to open it.
        ASSERT_FALSE(panel->isVisible());
        auto* field = w.child<QLineEdit>("EditBox1");
        field->setFocus();
        auto* box = qobject_cast<QAbstractButton*>(widget);
        // For a widget that is not a button, box is null and this is simply false, a value that is
        // then not used.
        const bool checked = box && box->isChecked();
        QTest::keyClick(field, Qt::Key(key[0].key()), key[0].keyboardModifiers());
        EXPECT_EQ(field->text(), "添付資料-1") << "nothing was typed into the field";
        EXPECT_TRUE(panel->isVisible()) << "the panel opened";
        // There are three kinds of widget: a checkable button must change its state, a field must
        // take the focus, and for a plain button it is enough that the panel opened.
        if (box && box->isCheckable()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return box->isChecked() != checked; }))
                << "its box ticked or cleared";
            // The state goes back to what it was, so that one option's change doesn't alter what
            // the next key meets.
            box->setChecked(checked);
        } else if (!box) {
            EXPECT_EQ(QApplication::focusWidget(), widget) << "the field its caption names";
        }
        QTest::mouseClick(toggle, Qt::LeftButton);  // closes the panel again
    }
}

TEST(WindowGuide, FontsFrom9To12PointsClipAndOverlapNothing) {
    // The font belongs to the whole application, so it is saved here and put back at the end. In
    // each round it is set before the window is built, so that the layout is worked out with it
    // from the start.
    const QFont desktop = QApplication::font();
    for (int points : {9, 10, 11, 12}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        QFont font = desktop;
        font.setPointSize(points);
        QApplication::setFont(font);
        TempDir dir;
        ChangeDir in(dir.path);
        Window w([](const FormValues&, RunProgress&) {});
        std::vector<QWidget*> placed;
        // Just the window's own visible children are compared. Widgets nested deeper lie inside
        // their parents and would count as overlapping them.
        for (auto* widget : w.widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (widget->isVisible()) placed.push_back(widget);
        for (auto* widget : placed) {
            // A label starting with four asterisks is a ruled line of text. It may run past the
            // window's right edge, but it still has to have its full size and overlap nothing.
            const bool separator = qobject_cast<QLabel*>(widget) &&
                                   static_cast<QLabel*>(widget)->text().startsWith("****");
            const std::string name = widget->objectName().isEmpty()
                                         ? widget->property("text").toString().toStdString()
                                         : widget->objectName().toStdString();
            if (!separator) {
                EXPECT_LE(widget->geometry().right(), w.widget->width()) << name << " runs off";
            }
            EXPECT_GE(widget->width(), widget->sizeHint().width()) << name << " is clipped";
            EXPECT_GE(widget->height(), widget->sizeHint().height()) << name << " is clipped";
            for (auto* other : placed) {
                if (other != widget) {
                    // Widgets that merely touch don't intersect: one covering x from 0 to 9 and
                    // its neighbour from 10 to 19 share no pixel.
                    EXPECT_FALSE(widget->geometry().intersects(other->geometry()))
                        << name << " overlaps " << other->objectName().toStdString();
                }
            }
        }
        w.screenshot(("font of " + std::to_string(points) + " points").c_str());
    }
    QApplication::setFont(desktop);
}

// The lines that the run and the preview write, at 9 to 12 points: 「フォルダを開く」 never breaks
// between its characters, and the preview's notes under the page, with long names, are shown
// whole, or scroll, never cut off.
TEST(WindowGuide, TheLinkStaysWholeAndThePreviewsNotesShowWholeAt9To12Points) {
    const QFont desktop = QApplication::font();
    const std::string long_name = "令和6年度_総務部_第3回定例会_添付書類_議事録_最終版_修正済み";
    for (int points : {9, 10, 11, 12}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        QFont font = desktop;
        font.setPointSize(points);
        QApplication::setFont(font);
        TempDir dir;
        // The second and third names are earlier copies of the first, so the bundle leaves them
        // out and the preview's note has long names to show.
        for (const char* suffix : {".pdf", "_pg.pdf", "_int.pdf"})
            writePdf(dir.path / (long_name + suffix), 1);
        ChangeDir in(dir.path);
        // The handler only reports one copied file and writes none, which is enough for an outcome
        // with the link to the folder.
        Window w([](const FormValues&, RunProgress& progress) {
            progress.fileStarted(1, 1, "a.pdf");
            progress.fileCopied(1, RunFile{"a.pdf", {}, std::nullopt, std::nullopt});
        });
        w.child<QCheckBox>("CheckBox1")->setChecked(true);
        w.child<QCheckBox>("count_label")->setChecked(true);  // a bundle's note, with the names
        QTest::mouseClick(w.child<QToolButton>("preview_toggle"), Qt::LeftButton);
        auto* message = w.child<QLabel>("preview_message");
        // The awaited word is part of the note about files left out. Any earlier message in the
        // label doesn't end the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return message->text().contains("外します"); }, 30000));
        QCoreApplication::sendPostedEvents();
        auto* scroll = w.child<QScrollArea>("preview_message_scroll");
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        EXPECT_TRUE(message->height() <= scroll->viewport()->height() ||
                    scroll->verticalScrollBar()->maximum() > 0)
            << "the notes under the page show whole or scroll";

        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        // As the label lays the outcome out, at its width and at any other the window may give.
        auto* details = w.child<QLabel>("status_details");
        QTextDocument painted;
        painted.setDefaultFont(details->font());
        painted.setHtml(details->text());
        // These are the positions of the phrase's first and last characters. Looking for single
        // characters finds them even if something invisible stands in between, but it holds only
        // while no other フ comes earlier in the outcome's text.
        const int at = painted.toPlainText().indexOf(QString("フォルダを開く").front());
        ASSERT_GE(at, 0) << details->text().toStdString();
        const int end = painted.toPlainText().indexOf(QString("く"), at);
        // Where it has room for a line of its own, that is: wider than itself and the margins.
        const int least = QFontMetrics(details->font()).horizontalAdvance("フォルダを開く") +
                          2 * qCeil(painted.documentMargin()) + 2;
        // Steps of 3 pixels, up to twice the label's present width, move the line ends through
        // many places, among them ones that fall inside the phrase.
        for (int width = least; width <= details->width() * 2; width += 3) {
            painted.setTextWidth(width);
            painted.size();  // lays the lines out
            // The layout counts positions from the start of its block, while at and end count from
            // the start of the document, so the block's position is subtracted from both.
            const QTextBlock block = painted.findBlock(at);
            const QTextLayout* layout = block.layout();
            EXPECT_EQ(layout->lineForTextPosition(at - block.position()).lineNumber(),
                      layout->lineForTextPosition(end - block.position()).lineNumber())
                << "「フォルダを開く」 broken at a width of " << width;
        }
        w.screenshot(("notes at " + std::to_string(points) + " points").c_str());
    }
    QApplication::setFont(desktop);
}

TEST(WindowGuide, OutcomeColoursReadOnLightAndDarkThemes) {
    const std::pair<const char*, QPalette> themes[] = {
        {"the style's own", QApplication::style()->standardPalette()},
        {"white", QPalette(Qt::black, Qt::white)},
        {"dark grey", QPalette(Qt::white, QColor(0x35, 0x35, 0x35))},
        {"near black", QPalette(QColor(0xee, 0xee, 0xee), QColor(0x1e, 0x1e, 0x1e))},
    };
    // All four tones are tried on all four themes, 16 pairs, each against the background that the
    // same palette gives a window.
    for (const auto& [theme, palette] : themes)
        for (Tone tone : {Tone::Success, Tone::Information, Tone::Warning, Tone::Failure}) {
            const double ratio =
                contrastRatio(toneColour(tone, palette), palette.color(QPalette::Window));
            EXPECT_GE(ratio, 4.5) << theme << " theme, tone " << static_cast<int>(tone);
        }
}

// Every text the window draws, with the colour it is drawn in, over the window's background:
// the details below 実行 fragment by fragment (a link in its own colour, or the palette's), the
// progress beside the bar, and the preview's message.
std::vector<std::pair<QString, QColor>> textsDrawn(const Window& w) {
    std::vector<std::pair<QString, QColor>> texts;
    auto* details = w.child<QLabel>("status_details");
    QTextDocument document;
    document.setHtml(details->text());
    const QPalette& palette = details->palette();
    // A fragment is a stretch of text in one format, so a line with a link in it gives several
    // entries, each with its own colour.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // A colour written into the text comes first, then the palette's link colour for a
            // link, then its ordinary text colour. The palette is the label's, as the document
            // made here knows nothing of the widget.
            const QColor colour = format.hasProperty(QTextFormat::ForegroundBrush)
                                      ? format.foreground().color()
                                  : format.isAnchor() ? palette.color(QPalette::Link)
                                                      : palette.color(QPalette::WindowText);
            texts.emplace_back(it.fragment().text(), colour);
        }
    texts.emplace_back(w.status(), w.statusText()->palette().color(QPalette::WindowText));
    // These labels are taken as one text in one colour. An empty one is listed as well, so its
    // colour is checked even before it has something to say.
    for (const char* name : {"status_progress_text", "preview_message"}) {
        auto* label = w.child<QLabel>(name);
        texts.emplace_back(label->text(), label->palette().color(QPalette::WindowText));
    }
    return texts;
}

// Light and dark themes, among them the dark one whose links read 4.14:1 and whose progress bar
// drew white on light blue.
TEST(WindowGuide, EveryTextReadsOnLightAndDarkThemes) {
    const auto palette = [](QColor text, QColor window, QColor link, QColor highlight) {
        // This constructor works out the other colours from the two it is given, so the link and
        // highlight colours have to be set after it or they would be the derived ones.
        QPalette p(text, window);
        p.setColor(QPalette::Link, link);
        p.setColor(QPalette::Highlight, highlight);
        p.setColor(QPalette::HighlightedText, Qt::white);
        return p;
    };
    const std::pair<const char*, QPalette> themes[] = {
        {"the style's own", QApplication::style()->standardPalette()},
        {"white",
         palette(Qt::black, Qt::white, QColor(0x2a, 0x7a, 0xe2), QColor(0x30, 0x8c, 0xc6))},
        {"dark, links of #0986d3", palette(QColor(0xee, 0xee, 0xee), QColor(0x22, 0x20, 0x20),
                                           QColor(0x09, 0x86, 0xd3), QColor(0x39, 0xa6, 0xea))},
        {"near black, Qt's blue links", palette(QColor(0xee, 0xee, 0xee), QColor(0x1e, 0x1e, 0x1e),
                                                Qt::blue, QColor(0x39, 0xa6, 0xea))},
    };
    const QPalette desktop = QApplication::palette();
    for (const auto& [theme, colours] : themes) {
        SCOPED_TRACE(theme);
        // The theme is set before the window is built, so the colours the window picks from the
        // palette are chosen for this theme.
        QApplication::setPalette(colours);
        TempDir dir;
        writePdf(dir.path / "a3.pdf", 1, 1190.55, 841.89);  // cut off: a note under the outcome
        writePdf(dir.path / "a3_int_pg.pdf", 1);            // an earlier copy: a notice
        writeBytes(dir.path / "SCAN.PDF", "");
        ChangeDir in(dir.path);
        // Both flags are shared with the handler's thread. hold keeps the first run at its
        // progress display for as long as the test looks at it, and fail makes the second run end
        // in an error.
        std::atomic<bool> fail = false, hold = true;
        Window w([&](const FormValues& form, RunProgress& progress) {
            progress.fileStarted(1, 1, "a3.pdf");
            progress.sourceRead(40);
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (fail) throw CopyError::ofFile("a3.pdf", CopyError("PDF として読み取れません", "x"));
            realRun(form, progress);
        });
        w.child<QCheckBox>("CheckBox1")->setChecked(true);
        w.child<QLineEdit>("EditBox2")->setText("16pt");  // the preview names it, in red
        QTest::mouseClick(w.child<QToolButton>("preview_toggle"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !w.child<QLabel>("preview_message")->text().isEmpty(); }, 30000));
        // The valid size goes back in before the press, because the first run has to succeed for
        // its outcome and link to be checked.
        w.child<QLineEdit>("EditBox2")->setText("16");

        const auto check = [&](const char* state) {
            SCOPED_TRACE(state);
            const QColor ground = w.widget->palette().color(QPalette::Window);
            for (const auto& [text, colour] : textsDrawn(w)) {
                EXPECT_GE(contrastRatio(colour, ground), 4.5)
                    << text.toStdString() << " in " << colour.name().toStdString();
            }
            auto* bar = w.progressBar();
            // The bar's own text lies over its fill, not over the window's background, so it needs
            // a pair of colours of its own, and only where the bar shows text at all.
            if (bar->isTextVisible()) {
                EXPECT_GE(contrastRatio(bar->palette().color(QPalette::HighlightedText),
                                        bar->palette().color(QPalette::Highlight)),
                          4.5)
                    << "the text over the bar's fill";
            }
        };
        check("idle, with notices and the preview's message");
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        // The value 40 comes from sourceRead(40), after which the handler waits on hold, so the
        // display can't move on during the check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.progressBar()->value() == 40; }));
        check("reading");
        hold = false;
        ASSERT_TRUE(w.waitForRunEnd());
        ASSERT_TRUE(w.details().contains("フォルダを開く")) << w.details().toStdString();
        check("stamped, with a note and the link to the folder");
        fail = true;
        hold = false;
        ::testing::internal::CaptureStderr();
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        // The result is kept instead of asserted on the spot, so that the capture of stderr is
        // closed before a failed assertion can leave the test.
        const bool ended = w.waitForRunEnd();
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        check("failed");
        w.screenshot((std::string("texts on ") + theme).c_str());
    }
    QApplication::setPalette(desktop);
}

TEST(WindowGuide, NotesUnderAnOutcomeAreShownWhole) {
    TempDir dir;
    // The window is declared before its child, so the child is destroyed first and takes itself
    // off the parent's list. The other way round, the parent would try to delete an object on the
    // stack.
    QWidget window;
    window.resize(260, 400);
    StatusArea status(QString::fromStdString(dir.path.native()), &window);
    status.setGeometry(5, 0, 250, 30);
    RunOutcome outcome;
    outcome.kind = RunOutcome::Kind::Stamped;
    outcome.copies = 3;
    outcome.notes = {"報告書.pdf は一部しか読み取れませんでした (3 個のオブジェクトを読めません).",
                     "報告書.pdf の 2 ページが A4 のページからはみ出し、切り取られました.",
                     // A name with nowhere to break but for the folders before it.
                     "警告: /tmp/shots/real/0d3b1e9ca327818b2f19da55b788f843ff9f401a.pdf: "
                     "1 ページ目の一部を読み取れませんでした (object 3 0: expected n n obj)"};
    status.showOutcome(outcome);
    const QStringList lines = status.detailsText().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], "⚠ " + outcome.notes[0]);
    EXPECT_EQ(lines[2], "⚠ " + outcome.notes[1]);
    EXPECT_EQ(lines[3], "⚠ " + outcome.notes[2]);
    window.show();
    // Just the height changes. The width stays at 250, the one wantedHeight worked with, and the
    // 30 pixels set at first would be too few for the notes.
    status.resize(status.width(), status.wantedHeight());
    QCoreApplication::sendPostedEvents();
    auto* details = status.findChild<QLabel*>("status_details");
    EXPECT_GE(details->height(), details->heightForWidth(details->width()))
        << "the area asks for the height the notes take at its width";
    EXPECT_LE(details->geometry().bottom(), status.height());
    // As the label paints them: inside the document's margin, every word within the width.
    QTextDocument painted;
    painted.setDefaultFont(details->font());
    painted.setHtml(details->text());
    painted.setTextWidth(details->width());
    // A word that can't be broken makes the ideal width larger than the width set, so this catches
    // the long path, which has few places to break.
    EXPECT_LE(painted.idealWidth(), details->width()) << "no word runs past the window's edge";
    EXPECT_GE(details->height(), painted.size().height()) << "the last line is not cut off";
}

TEST(WindowGuide, OpeningTheFolderSaysSoWhenNothingCanOpenIt) {
    struct Case {
        const char* meaning;
        const char* xdg_open;  // the script, or none on PATH
        bool says_so;
    };
    // Both scripts leave a file named opened in the folder they are given, which proves they were
    // called with the right one. They differ in their exit status, 0 against 3, and that alone
    // must decide whether the window complains.
    const Case cases[] = {
        {"a file manager opens it", "#!/bin/sh\ntouch \"$1/opened\"\n", false},
        {"xdg-open finds no file manager", "#!/bin/sh\ntouch \"$1/opened\"\nexit 3\n", true},
    };
    const QByteArray path = qgetenv("PATH");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir, bin;
        writePdf(dir.path / "a.pdf", 1);
        std::ofstream(bin.path / "xdg-open") << c.xdg_open;
        fs::permissions(bin.path / "xdg-open", fs::perms::owner_all);
        // The script's folder goes in front of the old PATH: this xdg-open is found before an
        // installed one, while touch, which the script needs, is still found in the rest.
        qputenv("PATH", QByteArray::fromStdString(bin.path.native()) + ":" + path);
        ChangeDir in(dir.path);
        Window w(realRun);
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        auto* details = w.child<QLabel>("status_details");
        // The signal is emitted directly in place of a click on the link, so the test needn't know
        // where the link is drawn.
        emit details->linkActivated("open");
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(dir.path / "opened"); }))
            << "xdg-open was asked to open the folder";
        const QString said = "⚠ フォルダを開けませんでした";
        // Where no message is expected, the wait runs its full 2 seconds and must come back false.
        // Where one is expected, it ends as soon as the message appears.
        EXPECT_EQ(QTest::qWaitFor([&] { return w.details().contains(said); }, 2000), c.says_so)
            << w.details().toStdString();
        // PATH goes back after each case, so that the next one puts its own folder in front of the
        // original value.
        qputenv("PATH", path);
    }
}

}  // namespace
}  // namespace morvane
