#include "app/settings_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "app/preview/preview_panel.h"
#include "app/run_thread.h"
#include "app/status_area.h"
#include "stamping/run.h"

namespace morvane {

namespace {

// The window as it opens at the default font; the preview, when open, lies to the right of it.
constexpr int kWindowWidth = 260;
constexpr int kWindowHeight = 470;
// Below 実行, inside the window, clear of every widget above.
constexpr QPoint kStatusAt(5, 447);
constexpr int kStatusWidth = 250;

// Starts a run on a press of the primary mouse button, before release. QPushButton's own
// pressed() also fires for the space bar, which must start nothing, so the button is watched
// for mouse presses and the keys that would activate it are swallowed; Tab passes.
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
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Select:
                return true;
            default:
                return false;
        }
    }

  private:
    std::function<void()> on_press_;
};

// The settings' places at the default font. A larger font spreads them all by one factor, the
// least that keeps each widget clear of the next one to its right and of the row below, so
// captions keep their "：" and nothing overlaps; at the default font they stay where they are.
class Table {
  public:
    explicit Table(QWidget* window) : window_(window) {}

    template <typename W>
    W* place(W* widget, int x, int y, bool decoration = false) {
        widget->setParent(window_);
        widget->move(x, y);
        places_.push_back({widget, QPoint(x, y), decoration});
        return widget;
    }
    QLineEdit* entry(const char* name, const char* text, int x, int y) {
        auto* entry = place(new QLineEdit(QString::fromUtf8(text)), x, y);
        entry->setObjectName(name);
        return entry;
    }
    void label(const QString& text, int x, int y, bool decoration = false) {
        place(new QLabel(text), x, y, decoration);
    }

    // The factor, from 1 up; bottom is where the table's last row ends at the default font.
    double spread(int bottom) const {
        double factor = 1;
        for (const auto& p : places_) {
            const QSize size(width(p.widget), p.widget->sizeHint().height());
            int below = bottom, right = INT_MAX;
            for (const auto& other : places_) {
                if (other.at.y() > p.at.y()) below = std::min(below, other.at.y());
                if (other.at.y() == p.at.y() && other.at.x() > p.at.x())
                    right = std::min(right, other.at.x());
            }
            factor = std::max(factor, (size.height() + 1.0) / (below - p.at.y()));
            if (right != INT_MAX)
                factor = std::max(factor, (size.width() + 3.0) / (right - p.at.x()));
        }
        return factor;
    }
    void moveBy(double factor) const {
        for (const auto& p : places_) p.widget->move(scaled(p.at, factor));
    }
    // Right of the rightmost widget, separators apart: they are as long as the window allows.
    int right() const {
        int right = 0;
        for (const auto& p : places_)
            if (!p.decoration) right = std::max(right, p.widget->x() + width(p.widget));
        return right;
    }
    // A widget given a width keeps it; the others take the width they ask for when shown.
    static int width(const QWidget* widget) {
        return widget->maximumWidth() < QWIDGETSIZE_MAX ? widget->maximumWidth()
                                                        : widget->sizeHint().width();
    }
    static QPoint scaled(QPoint at, double factor) {
        return {qRound(at.x() * factor), qRound(at.y() * factor)};
    }

  private:
    struct Place {
        QWidget* widget;
        QPoint at;
        bool decoration;
    };
    QWidget* window_;
    std::vector<Place> places_;
};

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

// What of the screen the window may take: the screen's available area (without the desktop's
// panels), less the frame the window manager puts around the window.
QRect roomOnScreen(const QWidget* window) {
    const QRect frame = window->frameGeometry(), inside = window->geometry();
    const QRect available = window->screen()->availableGeometry();
    return available.adjusted(inside.left() - frame.left(), inside.top() - frame.top(),
                              inside.right() - frame.right(), inside.bottom() - frame.bottom());
}

// The window's height, decided in one place: the height the user chose, or more where the open
// preview needs room for its options above a page of the settings' height, or the status area
// below 実行 needs room for all it wants to show; never more than the screen holds, where the
// status area's lines scroll and the preview's page is drawn smaller. When a need passes, the
// height goes back to the user's. A window that grows past the bottom of its screen moves up.
class WindowHeight : public QObject {
  public:
    WindowHeight(QWidget* window, StatusArea* status, PreviewPanel* panel, int settings_height)
        : QObject(window),
          window_(window),
          status_(status),
          panel_(panel),
          settings_height_(settings_height) {
        QObject::connect(status, &StatusArea::heightWanted, this, &WindowHeight::fit);
        window->installEventFilter(this);
    }
    void fit() {
        // A height this class did not set is one the user chose.
        if (window_->height() != height_set_) chosen_ = window_->height();
        int needed = status_->y() + status_->wantedHeight();
        if (!panel_->isHidden())
            needed = std::max(needed, settings_height_ + panel_->optionsHeight());
        const QRect room = roomOnScreen(window_);
        const int height = std::max(chosen_, std::min(needed, room.height()));
        if (height != window_->height()) window_->resize(window_->width(), height);
        height_set_ = height;
        status_->resize(status_->width(),
                        std::max(0, std::min(status_->wantedHeight(), height - status_->y())));
        const QRect inside = window_->geometry();
        if (window_->isVisible() && inside.bottom() > room.bottom()) {
            const int top = std::max(room.top(), room.bottom() + 1 - inside.height());
            window_->move(window_->x(), window_->y() + top - inside.top());  // moves the frame
        }
    }

  protected:
    // The room is known once the window shows on a screen, in its frame, and changes with the
    // screen it is on.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (!watching_ && window_->windowHandle()) {
                watching_ = true;
                QObject::connect(window_->windowHandle(), &QWindow::screenChanged, this,
                                 &WindowHeight::fit);
            }
            fit();
        }
        return false;
    }

  private:
    QWidget* window_;
    StatusArea* status_;
    PreviewPanel* panel_;
    int settings_height_;
    int chosen_ = 0;
    int height_set_ = -1;
    bool watching_ = false;
};

// The preview beside the settings: opening it widens the window by the panel (and lengthens it,
// through WindowHeight, by the panel's options), closing it gives the width back, and no widget
// of the window moves either way. The panel takes the window's height and the width right of the
// settings, so the page grows with the window, and paints its own background over whatever
// reaches past the settings' edge.
class PreviewBeside : public QObject {
  public:
    PreviewBeside(QWidget* window, PreviewPanel* panel, int settings_width, WindowHeight* height)
        : QObject(window),
          window_(window),
          panel_(panel),
          settings_width_(settings_width),
          width_closed_(window->width()),
          height_(height) {
        panel_->setAutoFillBackground(true);
        fitPanel();
        panel_->hide();
        window_->installEventFilter(this);
    }
    void setOpen(bool open) {
        if (open == !panel_->isHidden()) return;
        if (open) width_closed_ = window_->width();
        // As wide as the screen allows, the settings whole.
        const int width =
            open ? std::max(settings_width_,
                            std::min(std::max(width_closed_, settings_width_ + panel_->openWidth()),
                                     roomOnScreen(window_).width()))
                 : width_closed_;
        panel_->setVisible(open);
        window_->resize(width, window_->height());
        height_->fit();
        fitPanel();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) fitPanel();
        return false;
    }

  private:
    void fitPanel() {
        panel_->setGeometry(settings_width_, 0,
                            std::max(panel_->openWidth(), window_->width() - settings_width_),
                            window_->height());
    }

    QWidget* window_;
    PreviewPanel* panel_;
    int settings_width_;
    int width_closed_;
    WindowHeight* height_;
};

// The panel's options answer to their mnemonics while it is open. Closed, the keys would reach
// the focused field instead, which types the letter (Alt+F made the label 「添付資料-1f」): so
// then a mnemonic of the panel opens it and does what it does there, ticking a box or pressing
// a button, or taking the focus to the field a caption names. Every option the panel holds
// answers so, whichever it is.
void openThePanelByItsMnemonics(QWidget* window, PreviewPanel* panel, QAbstractButton* toggle) {
    for (auto* widget : panel->findChildren<QWidget*>()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        auto* caption = qobject_cast<QLabel*>(widget);
        const QString text = button                        ? button->text()
                             : caption && caption->buddy() ? caption->text()
                                                           : QString();
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty()) continue;
        auto* shortcut = new QShortcut(key, window);
        shortcut->setEnabled(!toggle->isChecked());
        QObject::connect(toggle, &QAbstractButton::toggled, shortcut,
                         [shortcut](bool open) { shortcut->setEnabled(!open); });
        QObject::connect(shortcut, &QShortcut::activated, widget, [=] {
            toggle->setChecked(true);
            if (button)
                button->animateClick();
            else
                caption->buddy()->setFocus(Qt::ShortcutFocusReason);
        });
    }
}

// The folder a drop names: a dropped folder, or the folder that holds a dropped PDF.
std::optional<QString> droppedFolder(const QMimeData* data) {
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile()) return std::nullopt;
    const QFileInfo info(urls[0].toLocalFile());
    if (info.isDir()) return info.absoluteFilePath();
    if (info.isFile() && info.suffix().compare("pdf", Qt::CaseInsensitive) == 0)
        return info.absolutePath();
    return std::nullopt;
}

// Dropping a folder, or a PDF, anywhere on the window chooses that folder, or the PDF's; fields
// take other drops as they always do.
class ChooseByDrop : public QObject {
  public:
    ChooseByDrop(QObject* parent, std::function<bool()> choosing,
                 std::function<void(const QString&)> choose)
        : QObject(parent), choosing_(std::move(choosing)), choose_(std::move(choose)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        // What is dragged stays the same while it moves over a widget: the file system is asked
        // once, as it enters.
        if (type != QEvent::DragMove) folder_ = droppedFolder(drop->mimeData());
        if (!folder_ || !choosing_()) return false;
        drop->acceptProposedAction();
        if (type == QEvent::Drop) choose_(*folder_);
        return true;
    }

  private:
    std::function<bool()> choosing_;
    std::function<void(const QString&)> choose_;
    std::optional<QString> folder_;  // the folder that what is being dragged names
};

// Ctrl+O and the status area's folder button open a folder chooser; a folder or PDF dropped on
// the window chooses too. The folder chosen becomes the working folder of every later run and of
// the preview, then chosen() is called. Never while a run works: it resolves its names against
// the working folder.
void chooseFolderBy(QWidget* window, StatusArea* status, const std::function<bool()>& run_working,
                    const std::function<void()>& chosen) {
    auto choose = [=](const QString& folder_chosen) {
        if (run_working()) return;
        const QString folder = QDir::cleanPath(QFileInfo(folder_chosen).absoluteFilePath());
        if (!QDir::setCurrent(folder)) {
            status->showProblem(QString("フォルダ %1 に移れません.").arg(folder));
            return;
        }
        status->setFolder(folder);
        chosen();
    };
    auto open_chooser = [=] {
        if (run_working()) return;
        auto* chooser = new QFileDialog(window, "スタンプを押すフォルダを選ぶ", status->folder());
        chooser->setObjectName("folder_chooser");
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(chooser, &QFileDialog::fileSelected, window, choose);
        chooser->open();
    };
    auto* ctrl_o = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), window);
    QObject::connect(ctrl_o, &QShortcut::activated, window, open_chooser);
    QObject::connect(status, &StatusArea::folderWanted, window, open_chooser);
    window->setAcceptDrops(true);
    auto* drop = new ChooseByDrop(
        window, [=] { return !run_working(); }, choose);
    window->installEventFilter(drop);
    for (auto* widget : window->findChildren<QWidget*>()) widget->installEventFilter(drop);
}

int charactersWide(QWidget* widget, int characters) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters +
           2 * widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 24;
}

// Tab goes through the widgets in reading order: the settings, 実行, the line below it, then
// the panel beside them, and round again.
void setReadingOrder(QList<QWidget*> order, const QList<QWidget*>& then) {
    for (auto* container : then)
        for (auto* widget : container->findChildren<QWidget*>()) {
            auto* parent = widget->parentWidget();
            const bool inner = parent && parent->focusProxy() == widget;  // a spin box's field
            if (widget->window() != container->window()) continue;        // in a list's popup
            // A widget that takes Tab only at times keeps its place for those times.
            const bool at_times = widget->property("tab_stop_at_times").toBool();
            if (((widget->focusPolicy() & Qt::TabFocus) || at_times) && !inner)
                order.append(widget);
        }
    for (qsizetype k = 0; k + 1 < order.size(); ++k) QWidget::setTabOrder(order[k], order[k + 1]);
}

}  // namespace

QWidget* buildSettingsWindow(RunHandler run_handler) {
    auto* window = new QWidget;
    window->setWindowTitle("Morvane");
    const QString separator(48, QLatin1Char('*'));
    Table table(window);

    table.label("◇文字列の挿入◇", 5, 10);
    table.label("挿入する文字列：", 5, 40);
    auto* EditBox1 = table.entry("EditBox1", "添付資料-1", 110, 40);
    table.label("フォントサイズ：", 5, 70);
    auto* EditBox2 = table.entry("EditBox2", "16", 110, 70);
    table.label("挿入位置x(mm)：", 5, 100);
    auto* EditBox3 = table.entry("EditBox3", "170", 110, 100);
    table.label("挿入位置y(mm)：", 5, 130);
    auto* EditBox4 = table.entry("EditBox4", "280", 110, 130);
    table.label(separator, 5, 160, true);

    table.label("◇ページ番号の挿入◇", 5, 180);
    table.label("ページパターン：", 5, 210);
    auto* EditBox5 = table.place(new QComboBox, 110, 210);
    EditBox5->setObjectName("EditBox5");
    EditBox5->addItems({"#", "#/#"});
    EditBox5->setEditable(false);
    EditBox5->setCurrentIndex(0);
    EditBox5->setFixedWidth(charactersWide(EditBox5, 17));
    table.label("開始ページ：", 5, 240);
    auto* EditBox6 = table.entry("EditBox6", "1", 110, 240);
    table.label("フォントサイズ：", 5, 270);
    auto* EditBox7 = table.entry("EditBox7", "14", 110, 270);
    table.label("挿入位置x(mm)：", 5, 300);
    auto* EditBox8 = table.entry("EditBox8", "105", 110, 300);
    table.label("挿入位置y(mm)：", 5, 330);
    auto* EditBox9 = table.entry("EditBox9", "10", 110, 330);
    table.label(separator, 5, 360, true);

    auto* CheckBox1 = table.place(new QCheckBox("文字列の挿入"), 15, 390);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(false);
    auto* CheckBox2 = table.place(new QCheckBox("ページ番号の挿入"), 120, 390);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setChecked(true);

    auto* run_button = table.place(new QPushButton("実行"), 30, 420);
    run_button->setObjectName("run_button");
    run_button->setFixedWidth(charactersWide(run_button, 28));

    const double spread = table.spread(kStatusAt.y());
    table.moveBy(spread);
    const QSize settings(std::max(qRound(kWindowWidth * spread), table.right() + 5),
                         qRound(kWindowHeight * spread));
    window->resize(settings);

    auto* status = new StatusArea(QDir::currentPath(), window);
    status->setObjectName("status_area");
    status->setGeometry(QRect(
        Table::scaled(kStatusAt, spread),
        QSize(settings.width() - 2 * qRound(kStatusAt.x() * spread), status->wantedHeight())));

    // Right of the settings; its options are part of every snapshot.
    auto* preview = new PreviewPanel(window);
    preview->setObjectName("preview_panel");
    auto* height = new WindowHeight(window, status, preview, settings.height());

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
    auto* beside = new PreviewBeside(window, preview, settings.width(), height);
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
    openThePanelByItsMnemonics(window, preview, preview_toggle);
    auto follow = [=] { preview->showSettings(form_values(), status->folder()); };
    for (auto* entry :
         {EditBox1, EditBox2, EditBox3, EditBox4, EditBox6, EditBox7, EditBox8, EditBox9})
        QObject::connect(entry, &QLineEdit::textChanged, preview, follow);
    QObject::connect(EditBox5, &QComboBox::currentIndexChanged, preview, follow);
    QObject::connect(CheckBox1, &QCheckBox::toggled, preview, follow);
    QObject::connect(CheckBox2, &QCheckBox::toggled, preview, follow);
    QObject::connect(preview, &PreviewPanel::optionsChanged, preview, follow);
    // A preset chosen in the panel fills the fields and ticks; the panel has taken its options.
    QObject::connect(preview, &PreviewPanel::presetChosen, window, [=](const FormValues& form) {
        const std::pair<QLineEdit*, const std::string*> fields[] = {
            {EditBox1, &form.EditBox1}, {EditBox2, &form.EditBox2}, {EditBox3, &form.EditBox3},
            {EditBox4, &form.EditBox4}, {EditBox6, &form.EditBox6}, {EditBox7, &form.EditBox7},
            {EditBox8, &form.EditBox8}, {EditBox9, &form.EditBox9}};
        for (const auto& [entry, text] : fields) entry->setText(QString::fromStdString(*text));
        EditBox5->setCurrentIndex(
            std::max(0, EditBox5->findText(QString::fromStdString(form.EditBox5))));
        CheckBox1->setChecked(form.Val1);
        CheckBox2->setChecked(form.Val2);
    });
    QObject::connect(preview, &PreviewPanel::optionsChanged, status,
                     [=] { status->setOptions(preview->options()); });
    follow();

    auto* run_thread = new RunThread(std::move(run_handler), window);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setEnabled(false);
    auto set_run_working = [=](bool working) {
        run_button->setEnabled(!working);
        escape->setEnabled(working);
        if (working)
            window->setCursor(Qt::BusyCursor);
        else
            window->unsetCursor();
        preview->setRunWorking(working);
    };
    QObject::connect(run_thread, &RunThread::fileStarted, status, &StatusArea::showFileStarted);
    QObject::connect(run_thread, &RunThread::sourceRead, status, &StatusArea::showSourceRead);
    QObject::connect(run_thread, &RunThread::pagesWritten, status, &StatusArea::showPagesWritten);
    QObject::connect(run_thread, &RunThread::runEnded, window, [=](const RunOutcome& outcome) {
        status->showOutcome(outcome);
        set_run_working(false);
    });
    window->installEventFilter(new StopRunOnClose(window, run_thread));

    // Esc and 中止 stop a run as closing the window does, and the window stays.
    auto stop = [=] {
        run_thread->requestStop();
        status->showStopping();
    };
    QObject::connect(escape, &QShortcut::activated, window, stop);
    QObject::connect(status, &StatusArea::stopWanted, window, stop);

    chooseFolderBy(
        window, status, [=] { return !run_button->isEnabled(); }, follow);
    QObject::connect(status, &StatusArea::folderChanged, preview, follow);

    auto snapshot_and_run = [=] {
        const FormValues form = form_values();
        // While a run works a press starts nothing, now or later.
        if (!run_thread->startRun(form)) return;
        // A focused button that is disabled hands the focus on to the first field with its text
        // selected, where the next key typed would replace it.
        run_button->clearFocus();
        set_run_working(true);
        status->showRunStarted();
    };
    run_button->installEventFilter(new RunOnPress(run_button, snapshot_and_run));

    setReadingOrder({EditBox1, EditBox2, EditBox3, EditBox4, EditBox5, EditBox6, EditBox7, EditBox8,
                     EditBox9, CheckBox1, CheckBox2, run_button},
                    {status, preview});
    height->fit();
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
