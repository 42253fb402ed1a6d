#include "app/settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>

#include "app/preview_panel.h"
#include "app/run_thread.h"
#include "app/status_area.h"
#include "stamping/run.h"

namespace morvane {

namespace {

// The window as it opens; the preview, when open, lies to the right of it.
constexpr int kWindowWidth = 260;
constexpr int kWindowHeight = 470;

// Starts a run on a press of the primary mouse button, before release. QPushButton's own
// pressed() also fires for the space bar, which must start nothing, so the button is watched
// for mouse presses and keyboard activation is swallowed.
class RunOnPress : public QObject {
  public:
    RunOnPress(QObject* parent, std::function<void()> on_press)
        : QObject(parent), on_press_(std::move(on_press)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            on_press_();
            return false;  // the button sees the press too
        }
        return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    }

  private:
    std::function<void()> on_press_;
};

QLineEdit* textEntry(QWidget* window, const char* name, const char* text, int x, int y) {
    auto* entry = new QLineEdit(QString::fromUtf8(text), window);
    entry->setObjectName(name);
    entry->move(x, y);
    return entry;
}

void label(QWidget* window, const QString& text, int x, int y) {
    auto* caption = new QLabel(text, window);
    caption->move(x, y);
}

// Closing the window ends a run still working: it stops at its next safe point.
class StopRunOnClose : public QObject {
  public:
    StopRunOnClose(QObject* parent, RunThread* run_thread)
        : QObject(parent), run_thread_(run_thread) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) run_thread_->requestStop();
        return false;
    }

  private:
    RunThread* run_thread_;
};

// The preview beside the settings: opening it widens the window by the panel (and lengthens it by
// the panel's options), closing it gives the size back, and no widget of the window moves
// either way. The panel takes the window's
// height and paints its own background over whatever reaches past the settings' edge.
class PreviewBeside : public QObject {
  public:
    PreviewBeside(QWidget* window, PreviewPanel* panel)
        : QObject(window), window_(window), panel_(panel) {
        panel_->setAutoFillBackground(true);
        panel_->setGeometry(kWindowWidth, 0, PreviewPanel::kWidth, window_->height());
        panel_->hide();
        window_->installEventFilter(this);
    }
    void setOpen(bool open) {
        if (open == !panel_->isHidden()) return;
        if (open) {
            size_closed_ = window_->size();
            // Taller by the panel's options, so the page below them keeps its size.
            const QSize open_size(
                std::max(size_closed_.width(), kWindowWidth + PreviewPanel::kWidth),
                std::max(size_closed_.height(), kWindowHeight + panel_->optionsHeight()));
            panel_->setGeometry(kWindowWidth, 0, PreviewPanel::kWidth, open_size.height());
            panel_->show();
            window_->resize(open_size);
            height_opened_ = open_size.height();
        } else {
            panel_->hide();
            // A height the user chose while the panel was open stays.
            const int height =
                window_->height() == height_opened_ ? size_closed_.height() : window_->height();
            window_->resize(size_closed_.width(), height);
        }
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            panel_->resize(PreviewPanel::kWidth, window_->height());
        return false;
    }

  private:
    QWidget* window_;
    PreviewPanel* panel_;
    QSize size_closed_{kWindowWidth, kWindowHeight};
    int height_opened_ = 0;
};

int charactersWide(QWidget* widget, int characters) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters +
           2 * widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 24;
}

}  // namespace

QWidget* buildSettingsWindow(RunHandler run_handler) {
    auto* window = new QWidget;
    window->setWindowTitle("Morvane");
    window->resize(kWindowWidth, kWindowHeight);
    const QString separator(48, QLatin1Char('*'));

    label(window, "◇文字列の挿入◇", 5, 10);
    label(window, "挿入する文字列：", 5, 40);
    auto* EditBox1 = textEntry(window, "EditBox1", "添付資料-1", 110, 40);
    label(window, "フォントサイズ：", 5, 70);
    auto* EditBox2 = textEntry(window, "EditBox2", "16", 110, 70);
    label(window, "挿入位置x(mm)：", 5, 100);
    auto* EditBox3 = textEntry(window, "EditBox3", "170", 110, 100);
    label(window, "挿入位置y(mm)：", 5, 130);
    auto* EditBox4 = textEntry(window, "EditBox4", "280", 110, 130);
    label(window, separator, 5, 160);

    label(window, "◇ページ番号の挿入◇", 5, 180);
    label(window, "ページパターン：", 5, 210);
    auto* EditBox5 = new QComboBox(window);
    EditBox5->setObjectName("EditBox5");
    EditBox5->addItems({"#", "#/#"});
    EditBox5->setEditable(false);
    EditBox5->setCurrentIndex(0);
    EditBox5->setFixedWidth(charactersWide(EditBox5, 17));
    EditBox5->move(110, 210);
    label(window, "開始ページ：", 5, 240);
    auto* EditBox6 = textEntry(window, "EditBox6", "1", 110, 240);
    label(window, "フォントサイズ：", 5, 270);
    auto* EditBox7 = textEntry(window, "EditBox7", "14", 110, 270);
    label(window, "挿入位置x(mm)：", 5, 300);
    auto* EditBox8 = textEntry(window, "EditBox8", "105", 110, 300);
    label(window, "挿入位置y(mm)：", 5, 330);
    auto* EditBox9 = textEntry(window, "EditBox9", "10", 110, 330);
    label(window, separator, 5, 360);

    auto* CheckBox1 = new QCheckBox("文字列の挿入", window);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(false);
    CheckBox1->move(15, 390);
    auto* CheckBox2 = new QCheckBox("ページ番号の挿入", window);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setChecked(true);
    CheckBox2->move(120, 390);

    auto* run_button = new QPushButton("実行", window);
    run_button->setObjectName("run_button");
    run_button->setFixedWidth(charactersWide(run_button, 28));
    run_button->move(30, 420);

    // Below 実行, inside the window, clear of every widget above.
    const QString folder = QDir::currentPath();
    auto* status = new StatusArea(folder, window);
    status->setObjectName("status_area");
    status->setGeometry(5, 447, 250, 22);

    // Right of the settings; its options are part of every snapshot.
    auto* preview = new PreviewPanel(window);
    preview->setObjectName("preview_panel");

    auto form_values = [=] {
        FormValues form;
        form.EditBox1 = EditBox1->text().toStdString();
        form.EditBox2 = EditBox2->text().toStdString();
        form.EditBox3 = EditBox3->text().toStdString();
        form.EditBox4 = EditBox4->text().toStdString();
        form.EditBox5 = EditBox5->currentText().toStdString();
        form.EditBox6 = EditBox6->text().toStdString();
        form.EditBox7 = EditBox7->text().toStdString();
        form.EditBox8 = EditBox8->text().toStdString();
        form.EditBox9 = EditBox9->text().toStdString();
        form.Val1 = CheckBox1->isChecked();
        form.Val2 = CheckBox2->isChecked();
        form.options = preview->options();
        return form;
    };

    // Right of the settings, opened and closed by the toggle at the status area's right end or
    // by Ctrl+P; it follows every field as it is typed.
    auto* beside = new PreviewBeside(window, preview);
    auto* preview_toggle = new QToolButton;
    preview_toggle->setObjectName("preview_toggle");
    preview_toggle->setCheckable(true);
    preview_toggle->setArrowType(Qt::RightArrow);
    preview_toggle->setToolTip("プレビュー (Ctrl+P)");
    preview_toggle->setAccessibleName("プレビュー");
    status->addAtRowEnd(preview_toggle);
    QObject::connect(preview_toggle, &QToolButton::toggled, window, [=](bool open) {
        preview_toggle->setArrowType(open ? Qt::LeftArrow : Qt::RightArrow);
        beside->setOpen(open);
    });
    auto* ctrl_p = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), window);
    QObject::connect(ctrl_p, &QShortcut::activated, preview_toggle, &QToolButton::toggle);
    auto follow = [=] { preview->showSettings(form_values(), folder); };
    for (auto* entry :
         {EditBox1, EditBox2, EditBox3, EditBox4, EditBox6, EditBox7, EditBox8, EditBox9})
        QObject::connect(entry, &QLineEdit::textChanged, preview, follow);
    QObject::connect(EditBox5, &QComboBox::currentIndexChanged, preview, follow);
    QObject::connect(CheckBox1, &QCheckBox::toggled, preview, follow);
    QObject::connect(CheckBox2, &QCheckBox::toggled, preview, follow);
    QObject::connect(preview, &PreviewPanel::optionsChanged, preview, follow);
    follow();

    auto* run_thread = new RunThread(std::move(run_handler), window);
    QObject::connect(run_thread, &RunThread::fileStarted, status, &StatusArea::showFileStarted);
    QObject::connect(run_thread, &RunThread::pagesWritten, status, &StatusArea::showPagesWritten);
    QObject::connect(run_thread, &RunThread::runEnded, window, [=](const RunOutcome& outcome) {
        status->showOutcome(outcome);
        run_button->setEnabled(true);
        window->unsetCursor();
        preview->setRunWorking(false);
    });
    window->installEventFilter(new StopRunOnClose(window, run_thread));

    auto snapshot_and_run = [=] {
        const FormValues form = form_values();
        // While a run works a press starts nothing, now or later.
        if (!run_thread->startRun(form)) return;
        // A focused button that is disabled hands the focus on to the first field with its text
        // selected, where the next key typed would replace it.
        run_button->clearFocus();
        run_button->setEnabled(false);
        window->setCursor(Qt::BusyCursor);
        status->showRunStarted();
        preview->setRunWorking(true);
    };
    run_button->installEventFilter(new RunOnPress(run_button, snapshot_and_run));
    return window;
}

int mainGUI() {
    std::unique_ptr<QWidget> window(buildSettingsWindow(
        [](const FormValues& form, RunProgress& progress) { morvane::main(form, progress); }));
    window->show();
    // Closing the window ends the loop; destroying it waits for a stopped run to finish.
    return QApplication::exec();
}

}  // namespace morvane
