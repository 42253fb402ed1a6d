#include "app/settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "app/folder_choice.h"
#include "app/preview/preview_panel.h"
#include "app/preview_beside.h"
#include "app/run_events.h"
#include "app/run_thread.h"
#include "app/settings_table.h"
#include "app/status_area.h"
#include "app/window_height.h"
#include "stamping/run.h"

namespace morvane {

namespace {

// The window as it opens at the default font; the preview, when open, lies to the right of it.
constexpr int kWindowWidth = 260;
constexpr int kWindowHeight = 470;
// Below 実行, inside the window, clear of every widget above.
constexpr QPoint kStatusAt(5, 447);
constexpr int kStatusWidth = 250;

// The fields a run's settings are taken from, as the table places them.
struct SettingsFields {
    QLineEdit *EditBox1, *EditBox2, *EditBox3, *EditBox4;
    QComboBox* EditBox5;
    QLineEdit *EditBox6, *EditBox7, *EditBox8, *EditBox9;
    QCheckBox *CheckBox1, *CheckBox2;
};

// ◇文字列の挿入◇: the label's text, its font size and where it goes.
void placeTextInsertion(Table& table, const QString& separator, SettingsFields& fields) {
    table.label("◇文字列の挿入◇", 5, 10);
    table.label("挿入する文字列：", 5, 40);
    fields.EditBox1 = table.entry("EditBox1", "添付資料-1", 110, 40);
    table.label("フォントサイズ：", 5, 70);
    fields.EditBox2 = table.entry("EditBox2", "16", 110, 70);
    table.label("挿入位置x(mm)：", 5, 100);
    fields.EditBox3 = table.entry("EditBox3", "170", 110, 100);
    table.label("挿入位置y(mm)：", 5, 130);
    fields.EditBox4 = table.entry("EditBox4", "280", 110, 130);
    table.label(separator, 5, 160, true);
}

// ◇ページ番号の挿入◇: the numbers' pattern, the first page's number, their font size and where
// they go.
void placePageNumbers(Table& table, const QString& separator, SettingsFields& fields) {
    table.label("◇ページ番号の挿入◇", 5, 180);
    table.label("ページパターン：", 5, 210);
    auto* EditBox5 = fields.EditBox5 = table.place(new QComboBox, 110, 210);
    EditBox5->setObjectName("EditBox5");
    EditBox5->addItems({"#", "#/#"});
    EditBox5->setEditable(false);
    EditBox5->setCurrentIndex(0);
    EditBox5->setFixedWidth(charactersWide(EditBox5, 17));
    table.label("開始ページ：", 5, 240);
    fields.EditBox6 = table.entry("EditBox6", "1", 110, 240);
    table.label("フォントサイズ：", 5, 270);
    fields.EditBox7 = table.entry("EditBox7", "14", 110, 270);
    table.label("挿入位置x(mm)：", 5, 300);
    fields.EditBox8 = table.entry("EditBox8", "105", 110, 300);
    table.label("挿入位置y(mm)：", 5, 330);
    fields.EditBox9 = table.entry("EditBox9", "10", 110, 330);
    table.label(separator, 5, 360, true);
}

// Which of the two stamps a run makes.
void placeStampChoice(Table& table, SettingsFields& fields) {
    auto* CheckBox1 = fields.CheckBox1 = table.place(new QCheckBox("文字列の挿入"), 15, 390);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(false);
    auto* CheckBox2 = fields.CheckBox2 = table.place(new QCheckBox("ページ番号の挿入"), 120, 390);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setChecked(true);
}

// 実行, under the settings it runs with.
QPushButton* placeRunButton(Table& table) {
    auto* run_button = table.place(new QPushButton("実行"), 30, 420);
    run_button->setObjectName("run_button");
    run_button->setFixedWidth(charactersWide(run_button, 28));
    return run_button;
}

// Below 実行, as wide as the settings.
StatusArea* placeStatusArea(QWidget* window, const QSize& settings, double spread) {
    auto* status = new StatusArea(QDir::currentPath(), window);
    status->setObjectName("status_area");
    status->setGeometry(QRect(
        Table::scaled(kStatusAt, spread),
        QSize(settings.width() - 2 * qRound(kStatusAt.x() * spread), status->wantedHeight())));
    return status;
}

// The snapshot a run or the preview takes: the fields as they stand, and the panel's options.
FormValues formValues(const SettingsFields& fields, const PreviewPanel* preview) {
    FormValues form;
    form.EditBox1 = fields.EditBox1->text().toStdString();
    form.EditBox2 = fields.EditBox2->text().toStdString();
    form.EditBox3 = fields.EditBox3->text().toStdString();
    form.EditBox4 = fields.EditBox4->text().toStdString();
    form.EditBox5 = fields.EditBox5->currentText().toStdString();
    form.EditBox6 = fields.EditBox6->text().toStdString();
    form.EditBox7 = fields.EditBox7->text().toStdString();
    form.EditBox8 = fields.EditBox8->text().toStdString();
    form.EditBox9 = fields.EditBox9->text().toStdString();
    form.Val1 = fields.CheckBox1->isChecked();
    form.Val2 = fields.CheckBox2->isChecked();
    form.options = preview->options();
    return form;
}

// The preview right of the settings, opened and closed by the toggle at the status area's right
// end or by Ctrl+P; it follows every field as it is typed, and the folder. Returns what makes it
// follow.
std::function<void()> showPreviewBeside(QWidget* window, const SettingsFields& fields,
                                        StatusArea* status, PreviewPanel* preview,
                                        int settings_width, WindowHeight* height) {
    auto* beside = new PreviewBeside(window, preview, settings_width, height);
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
    // The status area says what a run would take, with the options in effect.
    auto follow = [=] {
        const FormValues form = formValues(fields, preview);
        status->setOptions(optionsInEffect(form.options, form.Val1));
        preview->showSettings(form, status->folder());
    };
    for (auto* entry : {fields.EditBox1, fields.EditBox2, fields.EditBox3, fields.EditBox4,
                        fields.EditBox6, fields.EditBox7, fields.EditBox8, fields.EditBox9})
        QObject::connect(entry, &QLineEdit::textChanged, preview, follow);
    QObject::connect(fields.EditBox5, &QComboBox::currentIndexChanged, preview, follow);
    QObject::connect(fields.CheckBox1, &QCheckBox::toggled, preview, follow);
    QObject::connect(fields.CheckBox2, &QCheckBox::toggled, preview, follow);
    QObject::connect(preview, &PreviewPanel::optionsChanged, preview, follow);
    // A preset chosen in the panel fills the fields and ticks; the panel has taken its options.
    QObject::connect(preview, &PreviewPanel::presetChosen, window, [=](const FormValues& form) {
        const std::pair<QLineEdit*, const std::string*> entries[] = {
            {fields.EditBox1, &form.EditBox1}, {fields.EditBox2, &form.EditBox2},
            {fields.EditBox3, &form.EditBox3}, {fields.EditBox4, &form.EditBox4},
            {fields.EditBox6, &form.EditBox6}, {fields.EditBox7, &form.EditBox7},
            {fields.EditBox8, &form.EditBox8}, {fields.EditBox9, &form.EditBox9}};
        for (const auto& [entry, text] : entries) entry->setText(QString::fromStdString(*text));
        fields.EditBox5->setCurrentIndex(
            std::max(0, fields.EditBox5->findText(QString::fromStdString(form.EditBox5))));
        fields.CheckBox1->setChecked(form.Val1);
        fields.CheckBox2->setChecked(form.Val2);
    });
    QObject::connect(status, &StatusArea::folderChanged, preview, follow);
    QObject::connect(preview, &PreviewPanel::presetsProblem, status, &StatusArea::showProblem);
    follow();
    return follow;
}

// A press on 実行 hands a snapshot of the settings to a run on a thread of its own; the status
// area follows the run. Esc, 中止 and closing the window stop it.
void startRunsOnPress(QWidget* window, QPushButton* run_button, StatusArea* status,
                      PreviewPanel* preview, RunHandler run_handler, RestHandler rest_handler,
                      const std::function<FormValues()>& form_values) {
    auto* run_thread = new RunThread(std::move(run_handler), window, std::move(rest_handler));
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

    // 残りを続ける takes up what the outcome shown left, with the settings of the run it ended.
    QObject::connect(status, &StatusArea::restWanted, window,
                     [=](const FormValues& form, const RunRest& rest) {
                         if (!run_thread->startRun(form, rest)) return;
                         set_run_working(true);
                         status->showRunStarted();
                     });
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

QWidget* buildSettingsWindow(RunHandler run_handler, RestHandler rest_handler) {
    auto* window = new QWidget;
    window->setWindowTitle("Morvane");
    const QString separator(48, QLatin1Char('*'));
    Table table(window);
    SettingsFields fields;
    placeTextInsertion(table, separator, fields);
    placePageNumbers(table, separator, fields);
    placeStampChoice(table, fields);
    auto* run_button = placeRunButton(table);

    const double spread = table.spread(kStatusAt.y());
    table.moveBy(spread);
    const QSize settings(std::max(qRound(kWindowWidth * spread), table.right() + 5),
                         qRound(kWindowHeight * spread));
    window->resize(settings);

    auto* status = placeStatusArea(window, settings, spread);

    // Right of the settings; its options are part of every snapshot.
    auto* preview = new PreviewPanel(window);
    preview->setObjectName("preview_panel");
    auto* height = new WindowHeight(window, status, preview, settings.height());
    const auto follow =
        showPreviewBeside(window, fields, status, preview, settings.width(), height);
    startRunsOnPress(window, run_button, status, preview, std::move(run_handler),
                     std::move(rest_handler), [=] { return formValues(fields, preview); });

    chooseFolderBy(
        window, status, [=] { return !run_button->isEnabled(); }, follow);

    setReadingOrder({fields.EditBox1, fields.EditBox2, fields.EditBox3, fields.EditBox4,
                     fields.EditBox5, fields.EditBox6, fields.EditBox7, fields.EditBox8,
                     fields.EditBox9, fields.CheckBox1, fields.CheckBox2, run_button},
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
