// The window on a small screen (1366 x 768 at scale 1, or 2732 x 1536 pixels at scale 2, as the
// test runs are set up): it never grows past the screen's available area, 実行 stays on it, the
// outcome's notes scroll inside the status area with every one of them reachable, and the
// preview's page is drawn in the room it has.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>
#include <functional>

#include "app/preview/preview_panel.h"
#include "tests/fixtures.h"
#include "tests/window_fixture.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// A run of 40 A3 files, each of which the A4 page cuts: one note under the outcome per file.
void fortyCutFiles(const FormValues&, RunProgress& progress) {
    for (int i = 1; i <= 40; ++i) {
        const std::string name = "図面-" + std::to_string(i) + ".pdf";
        progress.fileStarted(i, 40, name);
        progress.pagesCutOff(1, 1);
        progress.fileCopied(i, RunFile{name, {}, std::nullopt, std::nullopt});
    }
}

QRect inWindow(const Window& w, const QWidget* widget) {
    return {widget->mapTo(w.widget.get(), QPoint()), widget->size()};
}

struct State {
    const char* name;
    bool run;   // the forty files' run, with its notes
    bool open;  // the preview open on an A3 landscape page
};

TEST(WindowFitsTheScreen, AtEveryFontIdleAfterFortyNotesAndWithThePreview) {
    const QFont desktop = QApplication::font();
    const State states[] = {
        {"idle", false, false},
        {"after forty notes", true, false},
        {"with the preview open", false, true},
        {"after forty notes, with the preview open", true, true},
    };
    for (int points : {9, 10, 11, 12}) {
        QFont font = desktop;
        font.setPointSize(points);
        QApplication::setFont(font);
        for (const auto& state : states) {
            SCOPED_TRACE(std::to_string(points) + " points, " + state.name);
            TempDir dir;
            writePdf(dir.path / "a3.pdf", 1, 1190.55, 841.89);  // A3 landscape
            ChangeDir in(dir.path);
            Window w(fortyCutFiles);
            const QRect available = w.widget->screen()->availableGeometry();
            if (state.run) {
                QTest::mousePress(w.runButton(), Qt::LeftButton);
                ASSERT_TRUE(w.waitForRunEnd());
                ASSERT_EQ(w.details().count("ページが A4 に収まらず"), 40);
            }
            if (state.open) {
                auto* panel = w.child<PreviewPanel>("preview_panel");
                QSignalSpy shown(panel, &PreviewPanel::shown);
                QTest::mouseClick(w.child<QToolButton>("preview_toggle"), Qt::LeftButton);
                ASSERT_TRUE(shown.wait(30000));
                // The page, and all the hatching beside it, lie inside the window.
                auto* image = w.child<QLabel>("preview_image");
                const QSizeF picture = image->pixmap().deviceIndependentSize();
                EXPECT_FALSE(picture.isEmpty());
                const QRect view = inWindow(w, w.child<QWidget>("preview_view"));
                EXPECT_LE(picture.width(), view.width() + 1);
                EXPECT_LE(picture.height(), view.height() + 1);
                EXPECT_TRUE(w.widget->rect().contains(view));
                // Every option and button of the panel shows its text whole.
                for (auto* button : panel->findChildren<QAbstractButton*>())
                    EXPECT_GE(button->width(), button->sizeHint().width())
                        << button->objectName().toStdString() << " is cut";
                for (auto* label : panel->findChildren<QLabel*>()) {
                    if (label->wordWrap() || label->text().isEmpty()) continue;
                    EXPECT_GE(label->width(), label->sizeHint().width())
                        << label->text().toStdString() << " is cut";
                }
            }
            QCoreApplication::sendPostedEvents();

            EXPECT_TRUE(available.contains(w.widget->frameGeometry()))
                << "the window, frame and all, lies inside the screen's available area";
            EXPECT_TRUE(w.widget->rect().contains(inWindow(w, w.runButton()))) << "実行 shows";
            const QRect status = inWindow(w, w.statusArea());
            EXPECT_TRUE(w.widget->rect().contains(status)) << "the status area shows";
            if (!state.run) continue;

            // The notes scroll, and scrolled to their end they show the last one whole.
            auto* scroll = w.child<QScrollArea>("status_scroll");
            auto* details = w.child<QLabel>("status_details");
            EXPECT_TRUE(status.contains(inWindow(w, scroll->viewport())));
            QScrollBar* bar = scroll->verticalScrollBar();
            EXPECT_GT(bar->maximum(), 0) << "forty notes are more than the screen holds";
            QTextDocument painted;  // the notes as the label lays them out
            painted.setDefaultFont(details->font());
            painted.setHtml(details->text());
            painted.setTextWidth(details->width());
            EXPECT_GE(details->height(), painted.size().height()) << "no note is cut off";
            EXPECT_TRUE(details->focusPolicy() & Qt::TabFocus) << "Tab reaches the notes";
            details->setFocus();
            QTest::keyClick(details, Qt::Key_PageDown);
            EXPECT_GT(bar->value(), 0) << "and the keyboard scrolls them";
            bar->setValue(bar->maximum());
            EXPECT_LE(details->mapTo(scroll->viewport(), QPoint(0, details->height())).y(),
                      scroll->viewport()->height())
                << "scrolled to its end, the last note is in view";
            w.screenshot(("fit, " + std::to_string(points) + " points, " + state.name).c_str());
        }
    }
    QApplication::setFont(desktop);
}

// The user's own height stands, and a window the notes make taller stays on its screen: it
// moves up rather than run off the bottom.
TEST(WindowFitsTheScreen, AWindowLowOnTheScreenMovesUpAsItGrows) {
    TempDir dir;
    ChangeDir in(dir.path);
    Window w(fortyCutFiles);
    const QRect available = w.widget->screen()->availableGeometry();
    w.widget->move(w.widget->x(), available.bottom() - w.widget->frameGeometry().height());
    QTest::mousePress(w.runButton(), Qt::LeftButton);
    ASSERT_TRUE(w.waitForRunEnd());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(available.contains(w.widget->frameGeometry()))
        << "the grown window lies inside the screen";
    EXPECT_GT(w.widget->height(), 470 + 100) << "it grew";
}

}  // namespace
}  // namespace morvane
