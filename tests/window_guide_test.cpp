// The window guides its user: choosing the folder, what a press will do there, the keyboard's
// way through the window, fonts from 9 to 12 points, colours that read on light and dark themes,
// and opening the folder afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/window_texts.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// The folder chooser that Ctrl+O or the folder button opened, once it shows.
QFileDialog* chooserOf(const Window& w) {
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
    QFileDialog* chooser = chooserOf(w);
    ASSERT_NE(chooser, nullptr) << "no folder chooser opened";
    auto* field = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromStdString(folder.native()));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.widget->findChild<QFileDialog*>(); }))
        << "the chooser stayed open";
}

// Drags what from a file manager and drops it on widget.
void dropOn(QWidget* widget, const fs::path& what) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(what.native()))});
    data.setText(QString::fromStdString(what.native()));  // file managers add the path as text
    const QPointF at = widget->rect().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &drop);
}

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
             dropOn(w.child<QLineEdit>("EditBox1"), folder);
             EXPECT_EQ(w.child<QLineEdit>("EditBox1")->text(), "添付資料-1");
         }},
        {"a PDF of the folder dropped on the window",
         [](const Window& w, const fs::path& folder) {
             dropOn(w.widget.get(), folder / "選んだ資料.pdf");
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.meaning);
        TempDir start, chosen;
        writePdf(start.path / "最初の資料.pdf", 1);
        const fs::path folder = chosen.path / "選んだフォルダ";
        fs::create_directory(folder);
        writePdf(folder / "選んだ資料.pdf", 1);
        ChangeDir in(start.path);
        Window w(realRun);
        way.choose(w, folder);
        EXPECT_EQ(w.status(), QString::fromStdString(folder.native()) + "：PDF 1 件");

        QTest::mouseClick(w.child<QToolButton>("preview_toggle"), Qt::LeftButton);
        auto* previewed = w.child<QComboBox>("preview_file");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return previewed->currentText() == "選んだ資料.pdf"; }, 30000))
            << "the preview shows " << previewed->currentText().toStdString();

        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        EXPECT_TRUE(fs::exists(folder / "選んだ資料_pg.pdf"))
            << "the run stamped the chosen folder";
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
            if (std::string(name).ends_with("txt"))
                std::ofstream(dir.path / name) << "notes";
            else
                writePdf(dir.path / name, 1);
        }
        ChangeDir in(dir.path);
        Window w(realRun);
        EXPECT_EQ(w.status(), QDir::currentPath() + c.counted);
        QStringList lines;
        for (const char* line : c.lines) lines << line;
        EXPECT_EQ(w.details(), lines.join('\n'));
        w.screenshot(c.meaning);

        // The run takes exactly what the line counted.
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        const int pdfs = QString(c.counted).section(' ', 1, 1).toInt();
        if (pdfs > 0) {
            EXPECT_TRUE(w.details().startsWith(QString("✔ コピー %1 件を作成しました.").arg(pdfs)))
                << w.details().toStdString();
        }
    }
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
        for (const char* name : {"a.pdf", "b.pdf", "a_pg.pdf"}) writePdf(dir.path / name, 1);
        ChangeDir in(dir.path);
        Window w(realRun);
        EXPECT_EQ(w.details(), stamped);
        auto* option = w.child<QCheckBox>(c.ticked);
        option->setChecked(true);
        EXPECT_EQ(w.details(), left_out);
        EXPECT_EQ(w.status(), QDir::currentPath() + "：PDF 3 件");
        w.child<QCheckBox>("label_first_page_only")->setChecked(true);
        EXPECT_EQ(w.details(), left_out) << "another option leaves the bundle as it is";

        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        EXPECT_FALSE(fs::exists(dir.path / "a_pg_pg.pdf")) << "the run left the copy out too";
        // The copies just made are earlier copies now.
        EXPECT_TRUE(w.details().endsWith("番号を付けるファイルから外します."))
            << w.details().toStdString();
        option->setChecked(false);
        EXPECT_TRUE(w.details().endsWith("実行するとこれにもスタンプが押されます."))
            << w.details().toStdString();
    }
}

TEST(WindowGuide, TabLeavesRunInBothDirectionsAndGoesThroughThePanelAndAround) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 2);
    ChangeDir in(dir.path);
    Window w([](const FormValues&, RunProgress&) {});
    // A spin box's field stands for the spin box.
    auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return std::string("nothing");
        while (focus->parentWidget() && focus->parentWidget()->focusProxy() == focus)
            focus = focus->parentWidget();
        return focus->objectName().toStdString();
    };
    auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    w.runButton()->setFocus();
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), "choose_folder") << "Tab leaves 実行 forwards";
    w.runButton()->setFocus();
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "CheckBox2") << "Shift+Tab leaves 実行 backwards";

    QTest::keyClick(w.widget.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.child<QWidget>("preview_page")->isEnabled(); }))
        << "the preview shows a page";
    w.child<QLineEdit>("EditBox1")->setFocus();
    std::vector<std::string> order{focused()};
    for (int k = 0; k < 40 && (order.size() == 1 || order.back() != order.front()); ++k) {
        press(Qt::Key_Tab);
        order.push_back(focused());
    }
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
                                            "pages_through",
                                            "label_first_page_only",
                                            "label_colour",
                                            "keep_page_size",
                                            "preview_file",
                                            "preview_page",
                                            "preview_full_size",
                                            "EditBox1"};
    EXPECT_EQ(order, expected) << "Tab goes through every widget in reading order, and around";

    std::vector<std::string> backwards{focused()};
    for (size_t k = 1; k < expected.size(); ++k) {
        press(Qt::Key_Backtab);
        backwards.push_back(focused());
    }
    EXPECT_EQ(backwards, std::vector<std::string>(expected.rbegin(), expected.rend()))
        << "Shift+Tab goes the same way back";
}

TEST(WindowGuide, FontsFrom9To12PointsClipAndOverlapNothing) {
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
        for (auto* widget : w.widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (widget->isVisible()) placed.push_back(widget);
        for (auto* widget : placed) {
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
                    EXPECT_FALSE(widget->geometry().intersects(other->geometry()))
                        << name << " overlaps " << other->objectName().toStdString();
                }
            }
        }
        w.screenshot(("font of " + std::to_string(points) + " points").c_str());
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
    for (const auto& [theme, palette] : themes)
        for (Tone tone : {Tone::Success, Tone::Information, Tone::Warning, Tone::Failure}) {
            const double ratio =
                contrastRatio(toneColour(tone, palette), palette.color(QPalette::Window));
            EXPECT_GE(ratio, 4.5) << theme << " theme, tone " << static_cast<int>(tone);
        }
}

TEST(WindowGuide, NotesUnderAnOutcomeAreShownWhole) {
    TempDir dir;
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
    EXPECT_LE(painted.idealWidth(), details->width()) << "no word runs past the window's edge";
    EXPECT_GE(details->height(), painted.size().height()) << "the last line is not cut off";
}

TEST(WindowGuide, OpeningTheFolderSaysSoWhenNothingCanOpenIt) {
    struct Case {
        const char* meaning;
        const char* xdg_open;  // the script, or none on PATH
        bool says_so;
    };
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
        qputenv("PATH", QByteArray::fromStdString(bin.path.native()) + ":" + path);
        ChangeDir in(dir.path);
        Window w(realRun);
        QTest::mousePress(w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(w.waitForRunEnd());
        auto* details = w.child<QLabel>("status_details");
        emit details->linkActivated("open");
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(dir.path / "opened"); }))
            << "xdg-open was asked to open the folder";
        const QString said = "⚠ フォルダを開けませんでした";
        EXPECT_EQ(QTest::qWaitFor([&] { return w.details().contains(said); }, 2000), c.says_so)
            << w.details().toStdString();
        qputenv("PATH", path);
    }
}

}  // namespace
}  // namespace morvane
