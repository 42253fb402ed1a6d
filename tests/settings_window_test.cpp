/*
 * Builds the settings window around a run callback, works its widgets by object name, and checks
 * what shows and what the callback receives. The first two tests look at an idle window, so their
 * callback does nothing; the others press the run button and let the callback record or throw. A
 * press only starts the run, so the tests that start one call waitForRunEnd() before they read
 * what the callback wrote. Variables the callback captures are declared before the Window and so
 * outlive it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>

#include "tests/fixtures.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using testing::Window;

void noRun(const FormValues&, RunProgress&) {}

TEST(SettingsWindow, StartsWithTheDefaultsAtTheirPlaces) {
    Window w(noRun);
    EXPECT_EQ(w.widget->windowTitle(), "Morvane");
    // 260 wide, or as wide as the drop-down and 実行 need at the font of the desktop.
    EXPECT_EQ(w.widget->height(), 470);
    // QRect::right() is left + width - 1, so one is added for the edge itself: a widget at 110,
    // 150 wide, gives 259 + 1 = 260 and asks for a window of 265.
    int right = 0;
    for (const char* name : {"EditBox5", "run_button"})
        right = std::max(right, w.child<QWidget>(name)->geometry().right() + 1);
    EXPECT_EQ(w.widget->width(), std::max(260, right + 5));

    const std::tuple<const char*, const char*, int, int> entries[] = {
        {"EditBox1", "添付資料-1", 110, 40}, {"EditBox2", "16", 110, 70},
        {"EditBox3", "170", 110, 100},       {"EditBox4", "280", 110, 130},
        {"EditBox6", "1", 110, 240},         {"EditBox7", "14", 110, 270},
        {"EditBox8", "105", 110, 300},       {"EditBox9", "10", 110, 330},
    };
    for (auto [name, text, x, y] : entries) {
        auto* entry = w.child<QLineEdit>(name);
        // Ends the test on a missing widget, before the lines below would dereference null.
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->text().toStdString(), text) << name;
        EXPECT_EQ(entry->pos(), QPoint(x, y)) << name;
    }

    auto* pattern = w.child<QComboBox>("EditBox5");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->pos(), QPoint(110, 210));
    EXPECT_FALSE(pattern->isEditable()) << "the pattern can't be typed into";
    ASSERT_EQ(pattern->count(), 2);
    EXPECT_EQ(pattern->itemText(0), "#");
    EXPECT_EQ(pattern->itemText(1), "#/#");
    EXPECT_EQ(pattern->currentText(), "#");

    auto* text_box = w.child<QCheckBox>("CheckBox1");
    auto* number_box = w.child<QCheckBox>("CheckBox2");
    EXPECT_EQ(text_box->text(), "文字列の挿入");
    EXPECT_FALSE(text_box->isChecked());
    EXPECT_EQ(text_box->pos(), QPoint(15, 390));
    EXPECT_EQ(number_box->text(), "ページ番号の挿入");
    EXPECT_TRUE(number_box->isChecked());
    EXPECT_EQ(number_box->pos(), QPoint(120, 390));
    EXPECT_EQ(w.runButton()->text(), "実行");
    EXPECT_EQ(w.runButton()->pos(), QPoint(30, 420));

    const QString stars(48, '*');
    const std::tuple<QString, int, int> labels[] = {
        {"◇文字列の挿入◇", 5, 10},
        {"挿入する文字列：", 5, 40},
        {"フォントサイズ：", 5, 70},
        {"挿入位置x(mm)：", 5, 100},
        {"挿入位置y(mm)：", 5, 130},
        {stars, 5, 160},
        {"◇ページ番号の挿入◇", 5, 180},
        {"ページパターン：", 5, 210},
        {"開始ページ：", 5, 240},
        {"フォントサイズ：", 5, 270},
        {"挿入位置x(mm)：", 5, 300},
        {"挿入位置y(mm)：", 5, 330},
        {stars, 5, 360},
    };
    // Both sections use the same captions, such as フォントサイズ： at y 70 and 270, so a label counts
    // only when text and place match together.
    const auto all = w.widget->findChildren<QLabel*>();
    for (const auto& [text, x, y] : labels) {
        bool found = false;
        for (auto* l : all) found |= l->text() == text && l->pos() == QPoint(x, y);
        EXPECT_TRUE(found) << text.toStdString() << " at " << x << "," << y;
    }
}

TEST(SettingsWindow, TheStatusAreaSitsBelowRunInsideTheWindowAndShowsTheFolder) {
    testing::TempDir dir;
    testing::ChangeDir in(dir.path);
    // Built after the change of folder, since the idle status names the current directory; the
    // empty temporary folder gives 0 PDFs.
    Window w(noRun);
    auto* status = w.child<QWidget>("status_area");
    ASSERT_NE(status, nullptr);
    const QRect area = status->geometry();
    EXPECT_TRUE(w.widget->rect().contains(area)) << "inside the window";
    // QRect::bottom() is the button's last pixel row, so this bound alone would let one row
    // overlap; the intersects() check below excludes that for the window's direct children.
    EXPECT_GE(area.top(), w.runButton()->geometry().bottom()) << "below 実行";
    for (auto* widget : w.widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (widget != status) {
            EXPECT_FALSE(widget->geometry().intersects(area))
                << widget->metaObject()->className() << " " << widget->objectName().toStdString()
                << " is covered";
        }
    for (auto* widget : status->findChildren<QWidget*>())
        if (widget->isVisible()) {
            // Child geometry is relative to the parent, hence a rectangle at the origin with the
            // area's size, not area itself.
            EXPECT_TRUE(QRect(QPoint(), area.size()).contains(widget->geometry()))
                << widget->objectName().toStdString() << " spills out of the status area";
        }

    EXPECT_EQ(w.status(), QDir::currentPath() + "：PDF 0 件") << "idle, it names the folder";
    EXPECT_EQ(w.statusText()->toolTip(), w.status());
    EXPECT_FALSE(w.progressBar()->isVisible());
}

TEST(SettingsWindow, APrimaryPressRunsOnceWithASnapshotAndKeysRunNothing) {
    std::vector<FormValues> runs;  // written by the run, read once it has ended
    Window w([&](const FormValues& form, RunProgress&) { runs.push_back(form); });
    w.child<QLineEdit>("EditBox1")->setText("別紙");
    // A full-width digit, expected back unchanged: the snapshot holds the text as typed.
    w.child<QLineEdit>("EditBox6")->setText("５");
    w.child<QComboBox>("EditBox5")->setCurrentIndex(1);
    w.child<QCheckBox>("CheckBox1")->setChecked(true);

    QTest::mousePress(w.runButton(), Qt::LeftButton);
    EXPECT_FALSE(w.runButton()->isEnabled()) << "the run starts on the press, before release";
    // The pointer leaves before release: still exactly one run.
    QTest::mouseRelease(w.runButton(), Qt::LeftButton, {}, QPoint(-50, -50));
    ASSERT_TRUE(w.waitForRunEnd());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].EditBox1, "別紙");
    EXPECT_EQ(runs[0].EditBox5, "#/#");
    EXPECT_EQ(runs[0].EditBox6, "５");
    EXPECT_TRUE(runs[0].Val1);
    EXPECT_TRUE(runs[0].Val2);

    QTest::mouseClick(w.runButton(), Qt::RightButton);
    // Space would normally click a focused Qt button, so focus is given before the keys are tried.
    w.runButton()->setFocus();
    QTest::keyClick(w.runButton(), Qt::Key_Space);
    QTest::keyClick(w.runButton(), Qt::Key_Return);
    QTest::keyClick(w.runButton(), Qt::Key_Enter);
    // A started run disables the button at once, as the press above showed, so an enabled button
    // means none has begun.
    EXPECT_TRUE(w.runButton()->isEnabled()) << "only the primary mouse button starts a run";
    ASSERT_TRUE(w.waitForRunEnd());
    EXPECT_EQ(runs.size(), 1u) << "only the primary mouse button starts a run";
}

TEST(SettingsWindow, AFailedRunIsReportedAndTheWindowCarriesOn) {
    int runs = 0;
    Window w([&](const FormValues&, RunProgress&) {
        // The count goes up before the throw, so the second press returns normally and leaves 2.
        if (++runs == 1) throw std::runtime_error("a\nb.pdf: damaged beyond repair");
    });
    w.child<QLineEdit>("EditBox2")->setText("20");
    ::testing::internal::CaptureStderr();
    QTest::mouseClick(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    // Read after the run has ended, or the report might not have been written yet.
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The line break between a and b.pdf comes out as a space, so one failure stays one line.
    EXPECT_NE(err.find("エラー: a b.pdf: damaged beyond repair\n"), std::string::npos)
        << "one line: " << err;
    EXPECT_TRUE(w.details().contains("damaged beyond repair")) << w.details().toStdString();
    EXPECT_EQ(w.child<QLineEdit>("EditBox2")->text(), "20") << "fields keep what was typed";
    QTest::mouseClick(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    EXPECT_EQ(runs, 2) << "the next press runs again";
}

}  // namespace
}  // namespace morvane
