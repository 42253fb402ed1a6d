// The preview in the window: it opens beside the settings without moving them, follows the
// fields as a user types them, shows the pages the run then writes, names a field that does not
// convert as a run does, holds while a run works, and changes nothing in the folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/preview/presets.h"
#include "app/preview/preview_panel.h"
#include "stamping/bundle/file_names.h"
#include "stamping/run.h"
#include "tests/fixtures.h"
#include "tests/preview_fixture.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// The window started in folder, as the program starts it there.
struct PreviewWindow {
    explicit PreviewWindow(const fs::path& folder, RunHandler handler = realRun)
        : in(folder), w(std::move(handler)) {}

    PreviewPanel* panel() const { return w.child<PreviewPanel>("preview_panel"); }
    QToolButton* toggle() const { return w.child<QToolButton>("preview_toggle"); }
    QComboBox* files() const { return w.child<QComboBox>("preview_file"); }
    QSpinBox* pages() const { return w.child<QSpinBox>("preview_page"); }
    QString message() const {
        return w.child<QLabel>("preview_message")->text().remove(QChar(0x200B));
    }
    QImage picture() const { return w.child<QLabel>("preview_image")->pixmap().toImage(); }
    QImage page() const { return picture().copy(panel()->pageArea()); }
    double inkAt(double x_mm, double y_mm, const std::function<bool(QRgb)>& is_ink = {}) const {
        return testing::inkAt(picture(), panel()->pageArea(), x_mm, y_mm, is_ink);
    }
    double inkAt(double x_mm, double y_mm, double page_width) const {
        return testing::inkAt(picture(), panel()->pageArea(), x_mm, y_mm, {}, page_width);
    }

    void pressCtrlP() const {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : w.widget.get(), Qt::Key_P, Qt::ControlModifier);
    }
    // Replaces what a field holds as a user does: selects it all, then types.
    void type(const char* field, const QString& text) const {
        auto* entry = w.child<QLineEdit>(field);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(entry, Qt::Key_Backspace);
        } else if (std::all_of(text.begin(), text.end(),
                               [](QChar c) { return c.unicode() < 128; })) {
            QTest::keyClicks(entry, text);
        } else {
            // Japanese reaches a field through an input method, as a committed string.
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(entry, &commit);
        }
    }
    void click(const char* name) const {
        auto* widget = w.child<QWidget>(name);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, widget->height() / 2));
    }
    // Does what a user does, then waits until the preview shows what it gives.
    bool shownAfter(const std::function<void()>& action) const {
        QSignalSpy shown(panel(), &PreviewPanel::shown);
        action();
        return shown.count() > 0 || shown.wait(30000);
    }

    ChangeDir in;
    Window w;
};

// Every widget of the window outside the preview, and where it lies in the window.
std::map<QWidget*, QRect> placesOutsideThePreview(const PreviewWindow& p) {
    std::map<QWidget*, QRect> places;
    for (auto* widget : p.w.widget->findChildren<QWidget*>()) {
        if (widget == p.panel() || p.panel()->isAncestorOf(widget)) continue;
        if (widget->window() != p.w.widget.get()) continue;  // a list's popup, a dialog
        places[widget] = QRect(widget->mapTo(p.w.widget.get(), QPoint()), widget->size());
    }
    return places;
}

// Ticks an option or takes the focus to a control by its mnemonic, as a user does, and waits
// until the preview shows what it gives.
bool altKey(const PreviewWindow& p, Qt::Key key) {
    return p.shownAfter(
        [&] { QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier); });
}

QStringList listedFiles(const PreviewWindow& p) {
    QStringList texts;
    for (int i = 0; i < p.files()->count(); ++i) texts << p.files()->itemText(i);
    return texts;
}

bool pressRun(const PreviewWindow& p) {
    QTest::mousePress(p.w.runButton(), Qt::LeftButton);
    QTest::mouseRelease(p.w.runButton(), Qt::LeftButton);
    return p.w.waitForRunEnd();
}

TEST(WindowPreview, OpeningWidensTheWindowAndMovesNoWidget) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    PreviewWindow p(dir.path);
    // Open, the window is also taller by the panel's options, so the page keeps its size. The
    // settings are 260 wide, or wider where the desktop's font needs it.
    const QSize closed_size = p.w.widget->size();
    const int settings_width = closed_size.width();
    const QSize open_size(settings_width + p.panel()->openWidth(),
                          470 + p.panel()->optionsHeight());
    ASSERT_EQ(closed_size.height(), 470);
    ASSERT_GE(settings_width, 260);
    EXPECT_FALSE(p.panel()->isVisible());
    const auto places = placesOutsideThePreview(p);
    const QRect status = p.w.child<QWidget>("status_area")->geometry();
    const QRect toggle(p.toggle()->mapTo(p.w.widget.get(), QPoint()), p.toggle()->size());
    EXPECT_TRUE(status.contains(toggle)) << "the toggle lies in the status area";
    EXPECT_EQ(toggle.right(), status.right()) << "at its right end";

    struct Step {
        const char* what;
        std::function<void()> act;
        bool open;
        QSize window;
    };
    const Step steps[] = {
        {"the toggle opens", [&] { QTest::mouseClick(p.toggle(), Qt::LeftButton); }, true,
         open_size},
        {"the toggle closes", [&] { QTest::mouseClick(p.toggle(), Qt::LeftButton); }, false,
         closed_size},
        {"Ctrl+P opens", [&] { p.pressCtrlP(); }, true, open_size},
        {"Ctrl+P closes", [&] { p.pressCtrlP(); }, false, closed_size},
        {"Ctrl+P opens again", [&] { p.pressCtrlP(); }, true, open_size},
        {"the user makes the window taller", [&] { p.w.widget->resize(open_size + QSize(0, 130)); },
         true, open_size + QSize(0, 130)},
        {"closing gives back the width only", [&] { p.pressCtrlP(); }, false,
         QSize(settings_width, open_size.height() + 130)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(p.w.widget->size(), step.window);
        EXPECT_EQ(p.panel()->isVisible(), step.open);
        EXPECT_EQ(p.toggle()->isChecked(), step.open);
        if (step.open) {
            EXPECT_EQ(p.panel()->geometry(),
                      QRect(settings_width, 0, p.panel()->openWidth(), step.window.height()))
                << "right of the settings, the window's height";
        }
        EXPECT_TRUE(placesOutsideThePreview(p) == places) << "a widget moved or changed size";
    }
}

// One rule decides the window's height: the user's height, or more where the open panel needs
// room for its options or the status area for an outcome. A long outcome that goes away gives
// back the height it took, never the room the open panel needs.
TEST(WindowPreview, TheWindowIsAsTallAsTheUserTheOpenPanelAndTheOutcomeNeed) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    int runs = 0;
    PreviewWindow p(dir.path, [&runs](const FormValues&, RunProgress&) {
        std::string long_reason;
        for (int k = 0; k < 60; ++k) long_reason += "読み取れない理由の説明 ";
        if (++runs == 1) throw std::runtime_error(long_reason);
    });
    const int settings_height = p.w.widget->height();
    const int open_height = settings_height + p.panel()->optionsHeight();
    const auto press_run = [&] {
        ::testing::internal::CaptureStderr();
        QTest::mousePress(p.w.runButton(), Qt::LeftButton);
        const bool ended = p.w.waitForRunEnd();
        ::testing::internal::GetCapturedStderr();
        return ended;
    };
    // The settings' places; the status area below them grows and shrinks with what it shows.
    auto places = placesOutsideThePreview(p);
    auto* status = p.w.child<QWidget>("status_area");
    const auto status_bottom = [&] { return status->geometry().bottom() + 1; };
    std::erase_if(places, [&](const auto& place) {
        return place.first == status || status->isAncestorOf(place.first);
    });

    ASSERT_TRUE(press_run());
    const int outcome_height = p.w.widget->height();
    ASSERT_GT(outcome_height, open_height) << "the outcome asks for more than the panel";
    EXPECT_EQ(outcome_height, status_bottom());

    struct Step {
        const char* what;
        std::function<bool()> act;
        int height;
    };
    const Step steps[] = {
        {"opening keeps the outcome's height",
         [&] { return p.shownAfter([&] { p.pressCtrlP(); }); }, outcome_height},
        {"the next press leaves the room the panel needs", press_run, open_height},
        {"the user makes the window taller",
         [&] {
             p.w.widget->resize(p.w.widget->width(), open_height + 90);
             return true;
         },
         open_height + 90},
        {"a press keeps the user's height", press_run, open_height + 90},
        {"closing keeps it too",
         [&] {
             p.pressCtrlP();
             return true;
         },
         open_height + 90},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act());
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(p.w.widget->height(), step.height);
        if (p.panel()->isVisible()) {
            EXPECT_EQ(p.panel()->geometry().height(), step.height) << "the panel takes it all";
        }
        EXPECT_LE(status_bottom(), p.w.widget->height()) << "the outcome is inside the window";
        for (const auto& [widget, place] : places)
            EXPECT_EQ(QRect(widget->mapTo(p.w.widget.get(), QPoint()), widget->size()), place)
                << "a setting moved or changed size: " << widget->objectName().toStdString();
    }
}

TEST(WindowPreview, ThePageGrowsWithTheWindow) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    PreviewWindow p(dir.path);
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    const QRect panel_before = p.panel()->geometry();
    const QSize page = p.panel()->pageArea().size();
    ASSERT_TRUE(p.shownAfter([&] { p.w.widget->resize(p.w.widget->size() + QSize(300, 400)); }));
    EXPECT_EQ(p.panel()->geometry(),
              QRect(panel_before.topLeft(), panel_before.size() + QSize(300, 400)))
        << "the panel takes all the room right of the settings";
    EXPECT_GT(p.panel()->pageArea().width(), page.width() * 5 / 4);
    EXPECT_GT(p.panel()->pageArea().height(), page.height() * 5 / 4);
    EXPECT_GT(p.inkAt(105, 10), 0.03) << "the page number at its place on the larger page";
    p.w.screenshot("preview enlarged");
}

TEST(WindowPreview, ThePanelCoversWhatReachesPastTheSettings) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    PreviewWindow p(dir.path);
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    // The separators reach past the settings' edge; the window shows the panel
    // there as the panel draws itself, not parts of the settings showing through or over it.
    const QRect area = p.panel()->geometry();
    EXPECT_EQ(p.w.widget->grab(area).toImage(), p.panel()->grab().toImage());
    p.w.screenshot("preview open");
}

TEST(WindowPreview, FollowsEveryFieldAndShowsThePagesTheRunWrites) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 2);
    const auto before = stateOf(dir.path);
    PreviewWindow p(dir.path);
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    EXPECT_EQ(p.files()->currentText(), "a.pdf");
    EXPECT_EQ(p.pages()->text(), "1 / 2");
    EXPECT_GT(p.inkAt(105, 10), 0.03) << "the page number at its default place";
    EXPECT_LT(p.inkAt(170, 280), 0.005) << "no label while its box is clear";

    // Each change, made as a user makes it, changes the page shown.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the label box", [&] { p.click("CheckBox1"); }},
        {"the label", [&] { p.type("EditBox1", "別紙-𠮷"); }},
        {"the label's size", [&] { p.type("EditBox2", "24"); }},
        {"the label's x", [&] { p.type("EditBox3", "150"); }},
        {"the label's y", [&] { p.type("EditBox4", "270"); }},
        {"the pattern", [&] { QTest::keyClick(p.w.child<QComboBox>("EditBox5"), Qt::Key_Down); }},
        {"the first number", [&] { p.type("EditBox6", "7"); }},
        {"the numbers' size", [&] { p.type("EditBox7", "20"); }},
        {"the numbers' x", [&] { p.type("EditBox8", "20"); }},
        {"the numbers' y", [&] { p.type("EditBox9", "30"); }},
        {"the page-number box", [&] { p.click("CheckBox2"); }},
        {"the page-number box again", [&] { p.click("CheckBox2"); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        const QImage earlier = p.picture();
        ASSERT_TRUE(p.shownAfter(change));
        EXPECT_NE(p.picture(), earlier) << "the preview did not follow";
        EXPECT_TRUE(p.message().isEmpty()) << p.message().toStdString();
    }
    EXPECT_GT(p.inkAt(150, 270), 0.03) << "the label where it now stands";
    EXPECT_GT(p.inkAt(20, 30), 0.03) << "the page number where it now stands";
    EXPECT_LT(p.inkAt(105, 10), 0.005) << "and no longer at its old place";

    std::vector<QImage> shown_pages{p.page()};
    ASSERT_TRUE(p.shownAfter([&] { p.pages()->stepUp(); }));
    EXPECT_EQ(p.pages()->text(), "2 / 2");
    shown_pages.push_back(p.page());
    EXPECT_EQ(stateOf(dir.path), before) << "previewing added, changed or touched a file";

    ASSERT_TRUE(p.shownAfter([&] {
        QTest::mousePress(p.w.runButton(), Qt::LeftButton);
        ASSERT_TRUE(p.w.waitForRunEnd());
    }));
    ASSERT_TRUE(fs::exists(dir.path / "a_int_pg.pdf"));
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const QImage& shown = shown_pages[page - 1];
        const auto copy = popplerRender(dir.path / "a_int_pg.pdf", page, shown.size());
        const PixelDifference d = pixelDifference(shown, copy);
        EXPECT_LT(d.pixels, d.total / 200)
            << d.pixels << " of " << d.total << " pixels differ from the copy's page";
    }

    // After the run the preview goes on showing the source, not the copy that now sits beside
    // it; chosen, the copy says that a run would stamp it again.
    EXPECT_EQ(p.files()->currentText(), "a.pdf");
    EXPECT_EQ(p.files()->count(), 2);
    ASSERT_TRUE(
        p.shownAfter([&] { p.files()->setCurrentIndex(p.files()->findText("a_int_pg.pdf")); }));
    EXPECT_TRUE(p.message().startsWith("a_int_pg.pdf は a.pdf のコピーの名前です."))
        << p.message().toStdString();
    p.w.screenshot("preview of a copy");
}

// Reddish ink, as the preview paints a red label.
bool red(QRgb p) { return qRed(p) > 160 && qGreen(p) < 110 && qBlue(p) < 110; }

// The panel's options, ticked and chosen by their mnemonics as a user does, make the folder a
// bundle: the file list shows its order and numbers, the preview shows a file's page as the run
// then stamps it, and a second run in the same folder numbers the sources, not the first run's
// copies. Cleared again, they give the run of the folder's listing order.
TEST(WindowPreview, TheBundleOptionsByTheirMnemonics) {
    TempDir dir;
    writePdf(dir.path / "a1.pdf", 2);
    writePdf(dir.path / "a2.pdf", 3);
    writePdf(dir.path / "a10.pdf", 1);
    const std::vector<std::string> listing = pdfNamesIn(dir.path);
    std::mutex mutex;
    std::string lines;
    PreviewWindow p(dir.path, [&](const FormValues& form, RunProgress& progress) {
        std::ostringstream out;
        run(form, out, progress);
        std::lock_guard lock(mutex);
        lines = out.str();
    });
    auto box = [&](const char* name) { return p.w.child<QCheckBox>(name); };
    // A mnemonic clicks its box as a mouse does, pressing and releasing it in a moment; once it
    // has, the preview follows.
    auto alt = [&](Qt::Key key, const char* name) {
        QCheckBox* ticked = box(name);
        const bool before = ticked->isChecked();
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        return QTest::qWaitFor([&] { return ticked->isChecked() != before; }) &&
               p.shownAfter([] {});
    };
    auto listed = [&] {
        QStringList texts;
        for (int i = 0; i < p.files()->count(); ++i) texts << p.files()->itemText(i);
        return texts;
    };
    auto pressRun = [&] {
        QTest::mousePress(p.w.runButton(), Qt::LeftButton);
        QTest::mouseRelease(p.w.runButton(), Qt::LeftButton);
        return p.w.waitForRunEnd();
    };
    auto copy = [&](const char* stem) { return dir.path / (std::string(stem) + "_int_pg.pdf"); };
    using Pages = std::vector<std::vector<std::string>>;

    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    ASSERT_TRUE(p.shownAfter([&] { p.click("CheckBox1"); }));
    ASSERT_TRUE(alt(Qt::Key_F, "count_label"));
    ASSERT_TRUE(alt(Qt::Key_T, "pages_through"));
    EXPECT_EQ(listed(), (QStringList{"a1.pdf：「添付資料-1」、ページ番号 1～2",
                                     "a2.pdf：「添付資料-2」、ページ番号 3～5",
                                     "a10.pdf：「添付資料-3」、ページ番号 6"}));

    // Alt+C takes the focus to the colour, and the next choice down is red.
    ASSERT_TRUE(p.shownAfter([&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }));
    EXPECT_EQ(p.w.child<QComboBox>("label_colour")->currentText(), "赤");

    std::map<std::pair<int, int>, QImage> shown;  // by file index and page
    for (auto [file, page] : {std::pair{1, 2}, std::pair{2, 1}}) {
        // The file shown so far stays chosen as the order changes; a choice shows at once.
        if (p.files()->currentIndex() != file) {
            ASSERT_TRUE(p.shownAfter([&, file = file] { p.files()->setCurrentIndex(file); }));
        }
        if (p.pages()->value() != page) {
            ASSERT_TRUE(p.shownAfter([&, page = page] { p.pages()->setValue(page); }));
        }
        EXPECT_GT(p.inkAt(170, 280, red), 0.03) << "a red label";
        EXPECT_GT(p.inkAt(105, 10), 0.03) << "the number";
        EXPECT_LT(p.inkAt(105, 10, red), 0.002) << "in black";
        shown[{file, page}] = p.page();
    }

    ASSERT_TRUE(pressRun());
    EXPECT_EQ(lines,
              "a1.pdfを読み込んでいます.\na1_int_pg.pdfに文字列およびページ番号を追加しました.\n"
              "a2.pdfを読み込んでいます.\na2_int_pg.pdfに文字列およびページ番号を追加しました.\n"
              "a10.pdfを読み込んでいます.\na10_int_pg.pdfに文字列およびページ番号を追加しました.\n"
              "文字列およびページ番号の追加が完了しました.\n");
    EXPECT_EQ(stampsOf(copy("a1")),
              (Pages{{"Page1", "添付資料-1", "1"}, {"Page2", "添付資料-1", "2"}}));
    EXPECT_EQ(stampsOf(copy("a2")), (Pages{{"Page1", "添付資料-2", "3"},
                                           {"Page2", "添付資料-2", "4"},
                                           {"Page3", "添付資料-2", "5"}}));
    EXPECT_EQ(stampsOf(copy("a10")), (Pages{{"Page1", "添付資料-3", "6"}}));
    const char* stems[] = {"a1", "a2", "a10"};
    for (const auto& [at, image] : shown) {
        SCOPED_TRACE(std::string(stems[at.first]) + " page " + std::to_string(at.second));
        const PixelDifference d =
            pixelDifference(image, popplerRender(copy(stems[at.first]), at.second, image.size()));
        EXPECT_LT(d.pixels, d.total / 200) << "the preview showed the page the run stamped";
    }

    // Again in the same folder, the label on first pages only: the copies just made stay out.
    ASSERT_TRUE(alt(Qt::Key_1, "label_first_page_only"));
    EXPECT_EQ(p.files()->count(), 3) << listed().join(" | ").toStdString();
    EXPECT_TRUE(p.message().contains("番号を付けるファイルから外します"))
        << p.message().toStdString();
    ASSERT_TRUE(pressRun());
    EXPECT_EQ(stampsOf(copy("a1")), (Pages{{"Page1", "添付資料-1", "1"}, {"Page2", "", "2"}}));
    EXPECT_EQ(stampsOf(copy("a2")),
              (Pages{{"Page1", "添付資料-2", "3"}, {"Page2", "", "4"}, {"Page3", "", "5"}}));
    EXPECT_EQ(stampsOf(copy("a10")), (Pages{{"Page1", "添付資料-3", "6"}}));
    EXPECT_FALSE(fs::exists(dir.path / "a1_int_pg_int_pg.pdf"));

    // Every option off again: the folder's listing order, every copy alike, as without them.
    ASSERT_TRUE(alt(Qt::Key_F, "count_label"));
    ASSERT_TRUE(alt(Qt::Key_T, "pages_through"));
    ASSERT_TRUE(alt(Qt::Key_1, "label_first_page_only"));
    ASSERT_TRUE(p.shownAfter([&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    }));
    EXPECT_EQ(p.panel()->options().label_colour, LabelColour::Black);
    for (auto* name : {"count_label", "pages_through", "label_first_page_only"})
        EXPECT_FALSE(box(name)->isChecked()) << name;
    for (const auto& name : listing) fs::remove(dir.path / withSuffix(name, "_int_pg.pdf"));
    ASSERT_TRUE(pressRun());
    std::string expected;
    for (const auto& name : listing)
        expected += name + "を読み込んでいます.\n" + withSuffix(name, "_int_pg.pdf") +
                    "に文字列およびページ番号を追加しました.\n";
    EXPECT_EQ(lines, expected + "文字列およびページ番号の追加が完了しました.\n");
    EXPECT_EQ(stampsOf(copy("a10")), (Pages{{"Page1", "添付資料-1", "1"}}));
    EXPECT_EQ(stampsOf(copy("a2")), (Pages{{"Page1", "添付資料-1", "1"},
                                           {"Page2", "添付資料-1", "2"},
                                           {"Page3", "添付資料-1", "3"}}));
    p.w.screenshot("bundle options off");
}

// What changes only the label waits for it while 文字列の挿入 is clear: greyed, saying why in its
// tooltip and under the page, and doing nothing, so the run is the folder's run as listed.
TEST(WindowPreview, OptionsOfTheLabelWaitForItGreyedAndDoNothing) {
    TempDir dir;
    writePdf(dir.path / "a1.pdf", 2);
    writePdf(dir.path / "a2.pdf", 1);
    writePdf(dir.path / "a1_pg.pdf", 1);  // an earlier run's copy
    const std::vector<std::string> listing = pdfNamesIn(dir.path);
    PreviewWindow p(dir.path);
    const char* const waiting[] = {"count_label", "numbers_from_names", "label_first_page_only",
                                   "label_colour", "label_boxed"};
    const QString why = "「文字列の挿入」にチェックを入れると使えます";
    auto listed = [&] {
        QStringList texts;
        for (int i = 0; i < p.files()->count(); ++i) texts << p.files()->itemText(i);
        return texts;
    };
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    for (const char* name : waiting) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(p.w.child<QWidget>(name)->isEnabled());
        EXPECT_EQ(p.w.child<QWidget>(name)->toolTip(), why);
    }
    for (const char* name : {"pages_through", "keep_page_size", "embed_fonts"})
        EXPECT_TRUE(p.w.child<QWidget>(name)->isEnabled()) << name;

    ASSERT_TRUE(p.shownAfter([&] { p.click("CheckBox1"); }));
    for (const char* name : waiting) {
        EXPECT_TRUE(p.w.child<QWidget>(name)->isEnabled()) << name;
        EXPECT_TRUE(p.w.child<QWidget>(name)->toolTip().isEmpty()) << name;
    }
    ASSERT_TRUE(altKey(p, Qt::Key_F));
    ASSERT_TRUE(altKey(p, Qt::Key_B));
    EXPECT_EQ(listed(), (QStringList{"a1.pdf：「添付資料-1」", "a2.pdf：「添付資料-2」"}));

    ASSERT_TRUE(p.shownAfter([&] { p.click("CheckBox1"); }));
    EXPECT_TRUE(p.w.child<QCheckBox>("count_label")->isChecked()) << "the tick is kept";
    EXPECT_FALSE(p.w.child<QCheckBox>("count_label")->isEnabled());
    QStringList as_listed;
    for (const auto& name : listing) as_listed << QString::fromStdString(name);
    EXPECT_EQ(listed(), as_listed) << "no bundle: the folder as listed, the earlier copy too";
    EXPECT_TRUE(
        p.message().contains("「ファイルごとに番号を進める」「文字列を枠で囲む」は"
                             "「文字列の挿入」にチェックを入れるまで働きません."))
        << p.message().toStdString();
    EXPECT_TRUE(p.w.details().contains("実行するとこれにもスタンプが押されます"))
        << p.w.details().toStdString();
    p.w.screenshot("label options waiting");

    ASSERT_TRUE(pressRun(p));
    EXPECT_TRUE(p.w.details().startsWith("✔ コピー 3 件を作成しました."))
        << p.w.details().toStdString();
    using Pages = std::vector<std::vector<std::string>>;
    EXPECT_EQ(stampsOf(dir.path / "a2_pg.pdf"), (Pages{{"Page1", "", "1"}}));
    EXPECT_TRUE(fs::exists(dir.path / "a1_pg_pg.pdf")) << "the earlier copy stamped, as listed";
}

TEST(WindowPreview, NamesAFieldThatDoesNotConvertAsTheRunDoes) {
    struct Case {
        const char* what;
        const char* field;
        const char* text;
        const char* names;
    };
    const Case cases[] = {
        {"a unit after the numbers' size", "EditBox7", "14pt",
         "「ページ番号の挿入」のフォントサイズ"},
        {"the label's x emptied, though the mode draws no label", "EditBox3", "",
         "「文字列の挿入」の挿入位置x(mm)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1);
        PreviewWindow p(dir.path);
        ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
        ASSERT_TRUE(p.shownAfter([&] { p.type(c.field, c.text); }));
        const QString named = p.message();
        EXPECT_TRUE(named.startsWith(c.names)) << named.toStdString();
        EXPECT_FALSE(p.picture().isNull()) << "the last page stays";

        ::testing::internal::CaptureStderr();
        QTest::mousePress(p.w.runButton(), Qt::LeftButton);
        const bool ended = p.w.waitForRunEnd();
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(p.w.details().contains(named))
            << "the status area says the same: " << p.w.details().toStdString();
    }
}

// However the run ends, released or stopped, the preview then shows the folder as it is, with the
// copy the run made, and the settings typed meanwhile.
TEST(WindowPreview, HoldsWhileARunWorksAndCatchesUpAfterIt) {
    const std::pair<const char*, std::function<void(PreviewWindow&, std::atomic<bool>&)>> ends[] = {
        {"the run ends", [](PreviewWindow&, std::atomic<bool>& released) { released = true; }},
        {"Esc stops it",
         [](PreviewWindow& p, std::atomic<bool>&) {
             QTest::keyClick(p.w.widget.get(), Qt::Key_Escape);
         }},
    };
    for (const auto& [how, end] : ends) {
        SCOPED_TRACE(how);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1);
        std::atomic<bool> released = false;
        PreviewWindow p(dir.path, [&](const FormValues&, RunProgress& progress) {
            writePdf(dir.path / "a_pg.pdf", 1);  // as the run makes its copy
            while (!released && !progress.stopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
        QTest::mousePress(p.w.runButton(), Qt::LeftButton);
        ASSERT_FALSE(p.w.runButton()->isEnabled());

        QSignalSpy shown(p.panel(), &PreviewPanel::shown);
        p.type("EditBox8", "20");
        EXPECT_FALSE(shown.wait(PreviewPanel::kSettleMs * 4)) << "rendered while the run works";
        EXPECT_EQ(p.message(), "実行中はプレビューを更新しません.");
        EXPECT_GT(p.inkAt(105, 10), 0.03) << "the page shown before the run stays";
        EXPECT_EQ(p.files()->count(), 1);

        ::testing::internal::CaptureStderr();
        end(p, released);
        const bool ended = p.w.waitForRunEnd();
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        ASSERT_TRUE(shown.count() > 0 || shown.wait(30000));
        EXPECT_GT(p.inkAt(20, 10), 0.03) << "the settings typed during the run";
        EXPECT_TRUE(p.message().isEmpty()) << p.message().toStdString();
        EXPECT_EQ(p.files()->count(), 2) << "the folder as it is now";
    }
}

// Alt+E embeds the fonts, in the preview and in the copies; a label is checked against the font
// in use, in the preview as the run would refuse it.
TEST(WindowPreview, AltEEmbedsTheFontsAndTheLabelIsCheckedAgainstThem) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    PreviewWindow p(dir.path);
    p.click("CheckBox1");
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    auto* embed = p.w.child<QCheckBox>("embed_fonts");
    EXPECT_FALSE(embed->isChecked()) << "off when the window opens";
    ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox1", "𠮷野家"); }));
    EXPECT_TRUE(p.message().isEmpty()) << "HeiseiKakuGo-W5 draws 𠮷: " << p.message().toStdString();

    ASSERT_TRUE(p.shownAfter(
        [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier); }));
    EXPECT_TRUE(embed->isChecked()) << "Alt+E ticks the option";
    EXPECT_EQ(p.message().toStdString(),
              "「文字列の挿入」の挿入する文字列「𠮷野家」の「𠮷」(U+20BB7)はフォント IPAexGothic "
              "にないため描けません.");
    EXPECT_FALSE(p.w.child<QLabel>("preview_image")->isEnabled()) << "the last page stays, greyed";
    p.w.screenshot("fonts embedded, a label IPAex Gothic cannot draw");

    ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox1", "添付資料-1"); }));
    EXPECT_TRUE(p.message().isEmpty()) << p.message().toStdString();
    EXPECT_GT(p.inkAt(170, 280), 0.03) << "the embedded label";
    EXPECT_GT(p.inkAt(105, 10), 0.03) << "the embedded number";
    p.w.screenshot("fonts embedded");

    QTest::mousePress(p.w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(p.w.waitForRunEnd());
    const auto fonts = runCommand("pdffonts " + shellQuoted(dir.path / "a_int_pg.pdf")).output;
    EXPECT_NE(fonts.find("+IPAexGothic "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("+LiberationSerif "), std::string::npos) << fonts;
}

// Where a point of the page, in mm from its lower-left corner, lies on the image shown.
QPoint onImage(const PreviewWindow& p, double x_mm, double y_mm, double page_width) {
    const QRect page = p.panel()->pageArea();
    const double ratio = p.panel()->devicePixelRatioF();
    const double px = page.width() / page_width;  // image pixels per point
    const QPointF in_picture(page.left() + x_mm * kPointsPerMm * px,
                             page.bottom() - y_mm * kPointsPerMm * px);
    // The label centres the picture when it is larger.
    auto* image = p.w.child<QLabel>("preview_image");
    const QSizeF shown = image->pixmap().deviceIndependentSize();
    return (in_picture / ratio +
            QPointF((image->width() - shown.width()) / 2, (image->height() - shown.height()) / 2))
        .toPoint();
}

// Whether that point can be seen in the panel's view of the page.
bool inView(const PreviewWindow& p, double x_mm, double y_mm, double page_width) {
    auto* view = p.w.child<QScrollArea>("preview_view");
    const QPoint at = onImage(p, x_mm, y_mm, page_width);
    return view->viewport()->rect().contains(
        p.w.child<QLabel>("preview_image")->mapTo(view->viewport(), at));
}

// An A3 landscape page: on A4 the preview hatches all that is cut off and the run says so; Alt+S
// keeps the page's size, in the preview and in the copy, with the label near its top right and
// the number at its bottom centre, as 100 % shows them: 100% brings the label into view, a
// click at the number brings the number, and a click at 100 % the whole page again.
TEST(WindowPreview, AltSKeepsAnA3PagesSizeWhichA4CutsOff) {
    constexpr double kA3Width = 1190.55, kA3Height = 841.89;
    TempDir dir;
    writePdf(dir.path / "a3.pdf", 1, kA3Width, kA3Height);
    PreviewWindow p(dir.path);
    p.click("CheckBox1");
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    auto* keep = p.w.child<QCheckBox>("keep_page_size");
    EXPECT_FALSE(keep->isChecked());
    EXPECT_TRUE(p.message().startsWith("斜線の部分は A4 のページの外にあり"))
        << p.message().toStdString();
    EXPECT_TRUE(p.message().contains("(元のページは 420 × 297 mm)")) << p.message().toStdString();
    const QRect a4 = p.panel()->pageArea();
    EXPECT_LT(a4.width(), a4.height()) << "an A4 page";
    // Across the middle of the page and right of it: the hatching reaches as far as the A3 page.
    const QImage shown = p.picture();
    int hatched = 0;
    for (int x = a4.right() + 2; x < shown.width(); ++x)
        hatched += shown.pixel(x, a4.center().y()) != qRgb(0x8a, 0x8a, 0x8a);
    EXPECT_NEAR(hatched, (kA3Width - 595.28) * a4.width() / 595.28, 3)
        << "all that A4 cuts off is hatched";

    ASSERT_TRUE(p.shownAfter([&] { QTest::mousePress(p.w.runButton(), Qt::LeftButton); }));
    ASSERT_TRUE(p.w.waitForRunEnd());
    const QStringList cut = p.w.details().split('\n');
    EXPECT_TRUE(
        cut.contains("⚠ a3.pdf: 1 ページが A4 に収まらず、はみ出した部分が切り取られました."))
        << p.w.details().toStdString();
    EXPECT_TRUE(cut.contains(
        "⚠ 元の大きさで作るには、パネルの「元のページの大きさを保つ」を選んでください."));
    EXPECT_NEAR(readText(dir.path / "a3_int_pg.pdf").page_sizes.at(0).first, 595.28, 0.01);
    p.w.screenshot("A3 cut off by A4");

    // Wider, so that an A3 page on its side shows a 14-point digit with more than a pixel's ink.
    p.w.widget->resize(p.w.widget->width() + 400, p.w.widget->height());
    ASSERT_TRUE(
        p.shownAfter([&] { QTest::keyClick(p.w.widget.get(), Qt::Key_S, Qt::AltModifier); }));
    EXPECT_TRUE(keep->isChecked()) << "Alt+S ticks the option";
    EXPECT_TRUE(p.message().isEmpty()) << p.message().toStdString();
    const QRect page = p.panel()->pageArea();
    EXPECT_NEAR(double(page.width()) / page.height(), kA3Width / kA3Height, 0.02)
        << "the preview shows the page at its own size";
    p.w.screenshot("A3 kept");

    auto* full_size = p.w.child<QToolButton>("preview_full_size");
    ASSERT_TRUE(p.shownAfter([&] { QTest::mouseClick(full_size, Qt::LeftButton); }));
    EXPECT_NEAR(p.panel()->pageArea().width(),
                kA3Width * p.panel()->logicalDpiX() / 72 * p.panel()->devicePixelRatioF(), 2)
        << "at 100 %";
    EXPECT_GT(p.inkAt(380, 280, kA3Width), 0.03) << "the label 40 mm from the right edge";
    EXPECT_GT(p.inkAt(210, 10, kA3Width), 0.03) << "the number from the page's centre";
    EXPECT_TRUE(inView(p, 385, 282, kA3Width)) << "the label is in view";
    p.w.screenshot("A3 kept at 100 percent");

    ASSERT_TRUE(p.shownAfter([&] { QTest::mouseClick(full_size, Qt::LeftButton); }));
    EXPECT_FALSE(p.panel()->fullSize());
    EXPECT_EQ(p.panel()->pageArea(), page) << "the whole page again";
    auto* image = p.w.child<QLabel>("preview_image");
    ASSERT_TRUE(p.shownAfter(
        [&] { QTest::mouseClick(image, Qt::LeftButton, {}, onImage(p, 212, 12, kA3Width)); }));
    EXPECT_TRUE(p.panel()->fullSize()) << "a click on the page shows it at 100 %";
    EXPECT_TRUE(inView(p, 212, 12, kA3Width)) << "around the number";
    EXPECT_FALSE(inView(p, 385, 282, kA3Width));
    ASSERT_TRUE(p.shownAfter([&] { QTest::mouseClick(image, Qt::LeftButton); }));
    EXPECT_FALSE(p.panel()->fullSize()) << "a click at 100 % shows the whole page";

    fs::remove(dir.path / "a3_int_pg.pdf");  // or the run stamps it again
    QTest::mousePress(p.w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(p.w.waitForRunEnd());
    EXPECT_TRUE(p.w.details().startsWith("✔ コピー 1 件を作成しました."));
    EXPECT_FALSE(p.w.details().contains("切り取られました")) << "nothing was cut off";
    const auto copy = readText(dir.path / "a3_int_pg.pdf");
    EXPECT_NEAR(copy.page_sizes.at(0).first, kA3Width, 0.01);
    EXPECT_NEAR(copy.page_sizes.at(0).second, kA3Height, 0.01);
    std::map<std::string, double> left;
    for (const auto& w : copy.words) left[w.text] = w.xMin;
    EXPECT_NEAR(left["添付資料-1"], kA3Width - 40 * kPointsPerMm, 0.1);
    EXPECT_NEAR(left["1"], kA3Width / 2, 0.1);
}

// ---- Court exhibits ------------------------------------------------------------------------

// Labels numbered from the names (Alt+N), listed in exhibit order before the run with the numbers
// they take, the list on the clipboard (Alt+L) for a spreadsheet or an exhibit list; the run
// stamps what the list says, in its order, leaves a name without a number out, and tells of it
// and of a name past the e-filing limit.
TEST(WindowExhibits, NumbersFromNamesAreListedCopiedAndStamped) {
    const std::string long_name =
        "甲3 令和五年度における取引先との間の継続的な売買契約に関する覚書及び附属書類の写し.pdf";
    TempDir dir;
    writePdf(dir.path / "甲1.pdf", 2);
    writePdf(dir.path / "甲2-1.pdf", 1);
    writePdf(dir.path / "準備書面.pdf", 1);
    writePdf(dir.path / long_name, 1);
    writePdf(dir.path / "甲第4号証.pdf", 1);  // after 甲5 in the names' own order
    writePdf(dir.path / "甲5.pdf", 1);
    std::mutex mutex;
    std::string lines;
    PreviewWindow p(dir.path, [&](const FormValues& form, RunProgress& progress) {
        std::ostringstream out;
        run(form, out, progress);
        std::lock_guard lock(mutex);
        lines = out.str();
    });
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    ASSERT_TRUE(p.shownAfter([&] { p.click("CheckBox1"); }));
    ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox1", "甲第1号証"); }));
    ASSERT_TRUE(altKey(p, Qt::Key_N));
    ASSERT_TRUE(p.w.child<QCheckBox>("numbers_from_names")->isChecked());
    ASSERT_TRUE(altKey(p, Qt::Key_T));
    const QString long_shown = QString::fromStdString(long_name);
    EXPECT_EQ(listedFiles(p), (QStringList{"甲1.pdf：「甲第1号証」、ページ番号 1～2",
                                           "甲2-1.pdf：「甲第2号証の1」、ページ番号 3",
                                           long_shown + "：「甲第3号証」、ページ番号 4",
                                           "甲第4号証.pdf：「甲第4号証」、ページ番号 5",
                                           "甲5.pdf：「甲第5号証」、ページ番号 6",
                                           "準備書面.pdf：コピーなし (名前に番号がありません)"}));
    ASSERT_TRUE(p.shownAfter([&] { p.files()->setCurrentIndex(5); }));
    EXPECT_TRUE(
        p.message().contains("準備書面.pdf は名前の始めに番号がないため、コピーを作りません."))
        << p.message().toStdString();

    QSignalSpy copied(p.panel(), &PreviewPanel::listCopied);
    ASSERT_TRUE(altKey(p, Qt::Key_L));
    ASSERT_TRUE(copied.count() > 0 || copied.wait(30000));
    EXPECT_TRUE(copied.at(0).at(0).toBool());
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "甲第1号証\t甲1.pdf\t2\t1～2\n"
              "甲第2号証の1\t甲2-1.pdf\t1\t3\n"
              "甲第3号証\t" +
                  long_shown +
                  "\t1\t4\n"
                  "甲第4号証\t甲第4号証.pdf\t1\t5\n"
                  "甲第5号証\t甲5.pdf\t1\t6\n")
        << "the exhibits in their order, and no row for a file without a copy";
    EXPECT_TRUE(p.message().startsWith("一覧 (5 件) をクリップボードにコピーしました."))
        << p.message().toStdString();

    ::testing::internal::CaptureStderr();
    const bool ended = pressRun(p);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    using Pages = std::vector<std::vector<std::string>>;
    EXPECT_EQ(stampsOf(dir.path / "甲1_int_pg.pdf"),
              (Pages{{"Page1", "甲第1号証", "1"}, {"Page2", "甲第1号証", "2"}}));
    EXPECT_EQ(stampsOf(dir.path / "甲2-1_int_pg.pdf"), (Pages{{"Page1", "甲第2号証の1", "3"}}));
    EXPECT_EQ(stampsOf(dir.path / "甲5_int_pg.pdf"), (Pages{{"Page1", "甲第5号証", "6"}}));
    EXPECT_FALSE(fs::exists(dir.path / "準備書面_int_pg.pdf")) << "no copy of a file left out";
    {
        std::lock_guard lock(mutex);
        EXPECT_LT(lines.find("甲2-1.pdfを読み込んでいます."), lines.find(long_name)) << lines;
        EXPECT_LT(lines.find("甲第4号証.pdfを読み込んでいます."),
                  lines.find("甲5.pdfを読み込んでいます."))
            << "the run in exhibit order: " << lines;
        EXPECT_EQ(lines.find("準備書面"), std::string::npos) << "no line on standard output";
    }
    const std::string left_out =
        "警告: 準備書面.pdf: ファイル名の始めに番号がないため、コピーを作りませんでした.";
    const std::string too_long =
        "警告: " + withSuffix(long_name, "_int_pg.pdf") +
        ": ファイル名が 53 文字あり、電子提出の上限の 50 文字を超えています.";
    EXPECT_NE(err.find(left_out + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find(too_long + "\n"), std::string::npos) << err;
    const QStringList shown = p.w.details().split('\n');
    EXPECT_EQ(shown.value(0), "✔ コピー 5 件を作成しました. フォルダを開く");
    EXPECT_TRUE(shown.contains("⚠ " + QString::fromStdString(left_out)))
        << shown.join("|").toStdString();
    EXPECT_TRUE(shown.contains("⚠ " + QString::fromStdString(too_long)))
        << shown.join("|").toStdString();
    p.w.screenshot("numbers from names");
}

// A run whose every file is left out for want of a number has made nothing: no ✔ for it.
TEST(WindowExhibits, ARunThatLeavesEveryFileOutIsNoSuccess) {
    TempDir dir;
    writePdf(dir.path / "準備書面.pdf", 1);
    writePdf(dir.path / "報告書.pdf", 1);
    PreviewWindow p(dir.path);
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    ASSERT_TRUE(p.shownAfter([&] { p.click("CheckBox1"); }));
    ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox1", "甲第1号証"); }));
    ASSERT_TRUE(altKey(p, Qt::Key_N));
    ::testing::internal::CaptureStderr();
    const bool ended = pressRun(p);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    const QStringList shown = p.w.details().split('\n');
    EXPECT_EQ(shown.value(0), "⚠ コピー 0 件を作成しました. フォルダを開く");
    EXPECT_TRUE(shown.contains(
        "⚠ 警告: 準備書面.pdf: ファイル名の始めに番号がないため、コピーを作りませんでした."))
        << shown.join("|").toStdString();
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"準備書面.pdf", "報告書.pdf"}));
}

// Court numbers at the top right: Alt+R makes x where each label ends, so 甲第1号証 and
// 甲第12号証の3 both end 10 mm from the right edge; the preview shows it, and so do the copies.
TEST(WindowExhibits, AltRKeepsTheLabelsRightEndAtX) {
    TempDir dir;
    writePdf(dir.path / "甲1.pdf", 1);
    writePdf(dir.path / "甲12の3.pdf", 1);
    PreviewWindow p(dir.path);
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    ASSERT_TRUE(p.shownAfter([&] { p.click("CheckBox1"); }));
    ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox1", "甲第1号証"); }));
    ASSERT_TRUE(altKey(p, Qt::Key_N));
    // Where x is the start, the longer label leaves the page; the preview shows 甲1.pdf, and
    // says which file, which field, and what would fit.
    ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox3", "175"); }));
    EXPECT_EQ(
        p.message(),
        "「文字列の挿入」の挿入位置x(mm)を 175 にすると、甲12の3.pdf の文字列「甲第12号証の3」"
        "が A4 のページの右端から 2.7 mm はみ出します. 172 以下にしてください.");
    ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox3", "200"); }));
    EXPECT_TRUE(p.message().contains("はみ出します")) << "x = 200 mm is where it starts";
    ASSERT_TRUE(altKey(p, Qt::Key_R));
    EXPECT_TRUE(p.w.child<QCheckBox>("label_right_aligned")->isChecked());
    EXPECT_TRUE(p.message().isEmpty()) << p.message().toStdString();
    for (int file : {0, 1}) {
        SCOPED_TRACE(p.files()->itemText(file).toStdString());
        if (p.files()->currentIndex() != file) {
            ASSERT_TRUE(p.shownAfter([&] { p.files()->setCurrentIndex(file); }));
        }
        EXPECT_GT(p.inkAt(194, 280), 0.03) << "the label just before 200 mm";
        EXPECT_LT(p.inkAt(200.5, 280), 0.002) << "and nothing past it";
    }
    p.w.screenshot("label right-aligned");
    ASSERT_TRUE(pressRun(p));
    EXPECT_TRUE(p.w.details().startsWith("✔ コピー 2 件を作成しました."))
        << p.w.details().toStdString();
    for (const auto& [copy, label] : {std::pair{"甲1_int_pg.pdf", "甲第1号証"},
                                      std::pair{"甲12の3_int_pg.pdf", "甲第12号証の3"}}) {
        const auto words = readText(dir.path / copy).wordsOnPage(0);
        const auto word = std::find_if(words.begin(), words.end(),
                                       [&](const Word& w) { return w.text == label; });
        ASSERT_NE(word, words.end()) << copy;
        EXPECT_NEAR(word->xMax, 595.28 - 10 * kPointsPerMm, 0.05) << copy;
    }
}

// Alt+O chooses where the copies go: the line below 実行 names it, the ⚠ counts the copies a run
// would replace there, the run puts its copies there under the names they take beside their
// sources, and leaves the working folder as it was; 元に戻す puts them beside the sources again.
TEST(WindowExhibits, AltOPutsTheCopiesInAFolderOfTheirOwn) {
    TempDir dir;
    const fs::path work = dir.path / "事件", upload = dir.path / "提出用";
    fs::create_directories(work);
    fs::create_directories(upload);
    writePdf(work / "甲1.pdf", 2);
    writePdf(work / "甲2.pdf", 1);
    writePdf(upload / "甲2_pg.pdf", 3);  // an earlier run's copy there
    const auto work_before = stateOf(work);
    PreviewWindow p(work);
    const QString folder = QString::fromStdString(work.native());
    EXPECT_EQ(p.w.status(), folder + "：PDF 2 件");
    QTest::keyClick(p.w.child<QLineEdit>("EditBox1"), Qt::Key_O, Qt::AltModifier);
    EXPECT_TRUE(p.panel()->isVisible()) << "the key opens the panel";
    QFileDialog* chooser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        chooser = p.w.widget->findChild<QFileDialog*>("output_folder_chooser");
        return chooser && chooser->isVisible();
    }));
    auto* field = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromStdString(upload.native()));
    ASSERT_TRUE(p.shownAfter([&] { QTest::keyClick(field, Qt::Key_Return); }));
    const QString chosen = QString::fromStdString(upload.native());
    EXPECT_EQ(p.w.child<QLabel>("output_folder")->text(), chosen);
    EXPECT_EQ(p.w.status(), folder + "：PDF 2 件、保存先 " + chosen) << "the line names it";
    EXPECT_EQ(p.w.details(),
              "⚠ 保存先には前回のコピーが 1 件あります. 実行すると新しいコピーで置き換えます.");
    p.w.screenshot("output folder chosen");

    ASSERT_TRUE(pressRun(p));
    EXPECT_TRUE(p.w.details().startsWith("✔ コピー 2 件を作成しました."))
        << p.w.details().toStdString();
    EXPECT_EQ(stateOf(work), work_before) << "nothing written beside the sources";
    EXPECT_EQ(namesIn(upload), (std::set<std::string>{"甲1_pg.pdf", "甲2_pg.pdf"}));
    EXPECT_EQ(pageCount(upload / "甲2_pg.pdf"), 1) << "the earlier copy replaced";
    EXPECT_TRUE(p.w.details().contains("保存先には前回のコピーが 2 件あります"))
        << "counted again after the run: " << p.w.details().toStdString();

    auto* clear = p.w.child<QToolButton>("clear_output_folder");
    ASSERT_TRUE(clear->isEnabled());
    ASSERT_TRUE(p.shownAfter([&] { QTest::mouseClick(clear, Qt::LeftButton); }));
    EXPECT_EQ(p.w.child<QLabel>("output_folder")->text(), "元のファイルの隣");
    EXPECT_EQ(p.w.status(), folder + "：PDF 2 件");
    EXPECT_FALSE(clear->isEnabled());

    // The working folder itself chosen: copies beside their sources, and those already there are
    // no sources, as the line says and the preview's list shows.
    writePdf(work / "甲1_pg.pdf", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.w.status() == folder + "：PDF 3 件"; }));
    QTest::mouseClick(p.w.child<QToolButton>("choose_output_folder"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        chooser = p.w.widget->findChild<QFileDialog*>("output_folder_chooser");
        return chooser && chooser->isVisible();
    }));
    field = chooser->findChild<QLineEdit*>("fileNameEdit");
    field->setText(folder);
    ASSERT_TRUE(p.shownAfter([&] { QTest::keyClick(field, Qt::Key_Return); }));
    EXPECT_TRUE(p.w.details().endsWith(
        "⚠ うち 1 件は前回の実行で作られたコピーです. "
        "保存先がこのフォルダのため対象から外し、新しいコピーで置き換えます."))
        << p.w.details().toStdString();
    EXPECT_EQ(listedFiles(p).size(), 2) << listedFiles(p).join(" | ").toStdString();
}

// A stamp that would leave the page shows where it would be cut, in the preview's margin, and the
// run stops before it writes anything, as it does for a label with nothing to count.
TEST(WindowExhibits, AStampOffThePageOrNothingToCountStopsTheRunAndThePreviewSaysSo) {
    struct Case {
        const char* meaning;
        std::function<void(const PreviewWindow&)> set_up;
        const char* says;      // the preview's message and the outcome's reason
        const char* failed;    // the outcome's first line
        bool shown_where_cut;  // the preview frames the stamp beyond the page
    };
    const Case cases[] = {
        {"the label's last digit past the right edge",
         [](const PreviewWindow& p) { p.type("EditBox1", "甲第10号証の11"); },
         "「文字列の挿入」の挿入位置x(mm)を 170 にすると、a.pdf の文字列「甲第10号証の11」が A4 "
         "のページの右端から 0.8 mm はみ出します. 169 以下にしてください.",
         "✖ 実行できませんでした.", true},
        {"a label wholly off the page", [](const PreviewWindow& p) { p.type("EditBox3", "250"); },
         "「文字列の挿入」の挿入位置x(mm)を 250 にすると、a.pdf の文字列「添付資料-1」が A4 "
         "のページの右端から 67.7 mm はみ出します. 182 以下にしてください.",
         "✖ 実行できませんでした.", true},
        {"counting a label without a number",
         [](const PreviewWindow& p) {
             p.type("EditBox1", "別紙");
             altKey(p, Qt::Key_F);
         },
         "「ファイルごとに番号を進める」には、文字列「別紙」の中に数える番号が要ります "
         "(数字か漢数字、例: 甲第1号証).",
         "✖ 実行できませんでした.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1);
        const auto before = stateOf(dir.path);
        PreviewWindow p(dir.path);
        ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
        ASSERT_TRUE(p.shownAfter([&] { p.click("CheckBox1"); }));
        ASSERT_TRUE(p.shownAfter([&] { c.set_up(p); }));
        EXPECT_EQ(p.message(), c.says);
        int framed = 0;  // red pixels beyond the page
        const QImage picture = p.picture();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (!p.panel()->pageArea().contains(x, y) && red(picture.pixel(x, y))) ++framed;
        EXPECT_EQ(framed > 10, c.shown_where_cut) << framed << " red pixels beyond the page";

        ::testing::internal::CaptureStderr();
        const bool ended = pressRun(p);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        const QStringList shown = p.w.details().split('\n');
        EXPECT_EQ(shown.value(0), c.failed);
        EXPECT_EQ(shown.value(1), c.says);
        EXPECT_EQ(shown.value(2), "コピーは作成されていません.");
        EXPECT_NE(err.find(std::string(c.says) + "\n"), std::string::npos) << err;
        EXPECT_TRUE(err.starts_with("エラー: ")) << err;
        EXPECT_EQ(stateOf(dir.path), before) << "nothing written";
        p.w.screenshot(c.meaning);
    }
}

// A preset keeps the settings and the options under a name, per user; the window opens with the
// defaults all the same, and choosing the preset brings everything back.
TEST(WindowExhibits, APresetBringsBackSettingsAndOptionsOnlyWhenChosen) {
    TempDir dir;
    writePdf(dir.path / "甲1.pdf", 1);
    std::mutex mutex;
    std::optional<FormValues> ran;
    const RunHandler keep_form = [&](const FormValues& form, RunProgress&) {
        std::lock_guard lock(mutex);
        ran = form;
    };
    auto presetList = [](const PreviewWindow& p) {
        QStringList names;
        auto* list = p.w.child<QComboBox>("preset");
        for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
        return names;
    };
    {
        PreviewWindow p(dir.path, keep_form);
        ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
        EXPECT_EQ(presetList(p), QStringList{"（なし）"});
        ASSERT_TRUE(p.shownAfter([&] { p.click("CheckBox1"); }));
        ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox1", "甲第1号証"); }));
        ASSERT_TRUE(p.shownAfter([&] { p.type("EditBox7", "12"); }));
        for (Qt::Key key : {Qt::Key_N, Qt::Key_B, Qt::Key_1, Qt::Key_R})
            ASSERT_TRUE(altKey(p, key));
        ASSERT_TRUE(p.shownAfter([&] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        }));
        EXPECT_GT(p.inkAt(160, 280, red), 0.03) << "a red label, ending at 170 mm";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
        QInputDialog* ask = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (ask = p.w.child<QInputDialog>("preset_name")); }));
        ask->setTextValue("甲号証");
        ask->accept();
        EXPECT_EQ(presetList(p), (QStringList{"（なし）", "甲号証"}));
        EXPECT_EQ(p.w.child<QComboBox>("preset")->currentText(), "甲号証");
        p.w.screenshot("preset saved");
    }
    // Kept for the user, in the settings' folder, which the tests point elsewhere.
    const QString kept = QSettings("morvane", "presets").fileName();
    EXPECT_FALSE(kept.startsWith(QDir::homePath())) << kept.toStdString();
    EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();

    PreviewWindow p(dir.path, keep_form);
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    EXPECT_EQ(p.w.child<QLineEdit>("EditBox1")->text(), "添付資料-1") << "the window opens as ever";
    EXPECT_FALSE(p.w.child<QCheckBox>("CheckBox1")->isChecked());
    const RunOptions off;
    EXPECT_EQ(p.panel()->options().label_colour, off.label_colour);
    for (const char* option :
         {"numbers_from_names", "label_boxed", "label_first_page_only", "label_right_aligned"})
        EXPECT_FALSE(p.w.child<QCheckBox>(option)->isChecked()) << option;
    EXPECT_EQ(presetList(p), (QStringList{"（なし）", "甲号証"}));

    QSignalSpy options_changed(p.panel(), &PreviewPanel::optionsChanged);
    ASSERT_TRUE(p.shownAfter([&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }));
    EXPECT_EQ(options_changed.count(), 1) << "the preset's options change the run once";
    EXPECT_EQ(p.w.child<QLineEdit>("EditBox1")->text(), "甲第1号証");
    EXPECT_EQ(p.w.child<QLineEdit>("EditBox7")->text(), "12");
    EXPECT_TRUE(p.w.child<QCheckBox>("CheckBox1")->isChecked());
    const RunOptions o = p.panel()->options();
    EXPECT_TRUE(o.numbers_from_names && o.label_boxed && o.label_first_page_only &&
                o.label_right_aligned);
    EXPECT_EQ(o.label_colour, LabelColour::Red);
    EXPECT_GT(p.inkAt(160, 280, red), 0.03) << "the preview follows";
    ASSERT_TRUE(pressRun(p));
    {
        std::lock_guard lock(mutex);
        ASSERT_TRUE(ran);
        EXPECT_EQ(ran->EditBox1, "甲第1号証");
        EXPECT_EQ(ran->EditBox7, "12");
        EXPECT_TRUE(ran->options.numbers_from_names && ran->options.label_boxed);
    }

    QTest::mouseClick(p.w.child<QWidget>("delete_preset"), Qt::LeftButton);
    EXPECT_EQ(presetList(p), QStringList{"（なし）"});
    EXPECT_TRUE(loadPresets().isEmpty());
}

// A presets' file damaged, its count reading 2147483647: the window opens at once with the preset
// there is, and says so once, however often the presets are read again; a save that cannot be
// written says so too, and the list shows what the file holds.
TEST(WindowExhibits, ADamagedPresetsFileIsSaidOnceAndAFailedSaveIsSaid) {
    const QString file = QSettings("morvane", "presets").fileName();
    QDir().mkpath(QFileInfo(file).path());
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("[presets]\nsize=2147483647\n1\\name=甲号証\n1\\EditBox1=甲第1号証\n");
    }
    TempDir dir;
    writePdf(dir.path / "甲1.pdf", 1);
    PreviewWindow p(dir.path);
    const QString said =
        "⚠ プリセットのファイル " + file + " の一部を読めませんでした. 読めた 1 件を使います.";
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.w.details().contains(said); }))
        << p.w.details().toStdString();
    ASSERT_TRUE(p.shownAfter([&] { p.pressCtrlP(); }));
    auto* list = p.w.child<QComboBox>("preset");
    ASSERT_EQ(list->count(), 2);
    ASSERT_TRUE(p.shownAfter([&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }));
    EXPECT_EQ(p.w.child<QLineEdit>("EditBox1")->text(), "甲第1号証");
    QCoreApplication::processEvents();
    EXPECT_EQ(p.w.details().count("の一部を読めませんでした"), 1)
        << "said once, though read again: " << p.w.details().toStdString();
    // Written anew, the damaged file is kept aside first, and the window says where.
    QTest::mouseClick(p.w.child<QWidget>("delete_preset"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.w.details().contains("として取っておきました"); }))
        << p.w.details().toStdString();
    EXPECT_TRUE(QFile::exists(file + ".broken"));
    p.w.screenshot("presets damaged");

    // Nowhere to write: the configuration's folder lies under a file.
    const QString usual = QFileInfo(QFileInfo(file).path()).path();
    QTemporaryDir scratch;
    QFile(scratch.filePath("a file")).open(QIODevice::WriteOnly);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       scratch.filePath("a file/config"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
    QInputDialog* ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = p.w.child<QInputDialog>("preset_name")); }));
    ask->setTextValue("乙号証");
    ask->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return p.w.details().contains("⚠ プリセットを保存できませんでした: ");
    })) << p.w.details().toStdString();
    EXPECT_EQ(list->count(), 1) << "the list shows what the file holds";
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, usual);
    QFile::remove(file);
    QFile::remove(file + ".broken");
}

}  // namespace
}  // namespace morvane
