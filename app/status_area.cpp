#include "app/status_area.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>
#include <climits>

#include "app/window_texts.h"
#include "stamping/bundle/bundle.h"
#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/run.h"
#include "stamping/run_progress.h"

namespace morvane {

namespace {

// How long the folder rests before a change made from outside is counted.
constexpr int kRecountMs = 300;

// Marks that tell the outcomes apart without their colour.
const char* const kDoneMark = "✔";
const char* const kNoPdfMark = "∅";
const char* const kNothingMark = "☐";
const char* const kStoppedMark = "■";
const char* const kFailedMark = "✖";
const char* const kWarningMark = "⚠";
const char* const kInformationMark = "ℹ";

// A name or path has no spaces to break at: it may break after any character.
QString escapedName(const QString& text) { return breakableAnywhere(text).toHtmlEscaped(); }

QString escaped(const QString& text) { return wrappable(text).toHtmlEscaped(); }

// One line of the details, after its mark when it has one, in its tone's colour.
QString line(const QPalette& palette, Tone tone, const char* mark, const QString& html) {
    return QString("<div style=\"color:%1\">%2%3</div>")
        .arg(toneColour(tone, palette).name(), *mark ? QString(mark) + " " : QString(), html);
}

QString plainLine(const QString& html) { return QString("<div>%1</div>").arg(html); }

QString smallLine(const QString& html) {
    return QString("<div style=\"font-size:small\">%1</div>").arg(html);
}

QString copiesKept(int copies) {
    return copies > 0 ? QString(kCopiesKept).arg(copies) : QString(kNoCopiesMade);
}

QString failureHtml(const QPalette& palette, const RunOutcome& outcome) {
    const QString headline =
        outcome.failed_file.isEmpty()
            ? QString(kRunFailed)
            : QString(kFailedAtFile).arg("<b>" + escapedName(outcome.failed_file) + "</b>");
    QString html = line(palette, Tone::Failure, kFailedMark, headline);
    html += line(palette, Tone::Failure, "", escaped(outcome.reason));
    if (!outcome.detail.isEmpty()) html += smallLine(escaped(outcome.detail));
    return html + plainLine(copiesKept(outcome.copies));
}

// The files a run ended before copying, by name, the first few of them.
QString leftHtml(const QStringList& left) {
    constexpr int kNamed = 5;
    QStringList named;
    for (const QString& name : left.mid(0, kNamed)) named << escapedName(name);
    QString names = named.join("、");
    if (left.size() > kNamed) names += QString(kMoreFilesLeft).arg(left.size() - kNamed);
    return plainLine(QString(kFilesLeft).arg(left.size()).arg(names));
}

QString outcomeHtml(const QPalette& palette, const RunOutcome& outcome) {
    QString html;
    switch (outcome.kind) {
        case RunOutcome::Kind::Stamped: {
            // A copy that lost part of its source is never shown as a plain success. The link in
            // a colour that reads on the window, and in one piece: Japanese may break between any
            // two characters, which would leave 「く」 alone on a line.
            // Nor is a run that made no copy at all, every file being left out.
            const bool whole = outcome.incomplete == 0;
            const bool success = whole && outcome.copies > 0;
            const QString made = whole ? QString(kCopiesMade).arg(outcome.copies)
                                       : QString(kCopiesMadeSomeIncomplete)
                                             .arg(outcome.copies)
                                             .arg(outcome.incomplete);
            html = line(palette, success ? Tone::Success : Tone::Warning,
                        success ? kDoneMark : kWarningMark,
                        made + QString(" <a href=\"open\" style=\"color:%1\">%2</a>")
                                   .arg(linkColour(palette).name(), unbroken(kOpenFolder)));
            break;
        }
        case RunOutcome::Kind::NoPdf:
            html = line(palette, Tone::Information, kNoPdfMark, kNoPdfInFolder);
            break;
        case RunOutcome::Kind::NothingToDo:
            html = line(palette, Tone::Information, kNothingMark, kNothingChosen);
            break;
        case RunOutcome::Kind::Stopped:
            html = line(palette, Tone::Warning, kStoppedMark, RunStopped().what()) +
                   plainLine(copiesKept(outcome.copies));
            break;
        case RunOutcome::Kind::Failed:
            html = failureHtml(palette, outcome);
            break;
    }
    for (const auto& read : outcome.read_in_part) {
        for (const QString& lost : read.lines)
            html += line(palette, Tone::Warning, kWarningMark, escaped(lost));
        if (!read.detail.isEmpty()) html += smallLine(escaped(read.detail));
    }
    if (!outcome.left.isEmpty()) html += leftHtml(outcome.left);
    for (const QString& note : outcome.notes)
        html += line(palette, Tone::Warning, kWarningMark, escaped(note));
    return html;
}

// The lines below the first. Their height for a width is measured as the label lays its text out
// when it paints, inside its document's margin: QLabel's own measure leaves the margin out, and
// the last line was cut off.
class DetailsLabel : public QLabel {
  public:
    int heightForWidth(int width) const override {
        QTextDocument document;
        document.setDefaultFont(font());
        document.setHtml(text());
        document.setTextWidth(width);
        return qCeil(document.size().height());
    }
};

}  // namespace

void StatusText::setLine(const QString& prefix, const QString& name, const QString& suffix,
                         const QString& second_name) {
    prefix_ = prefix;
    name_ = name;
    suffix_ = suffix;
    second_name_ = second_name;
    setToolTip(text());
    update();
}

QString StatusText::shownLine() const {
    const QFontMetrics metrics(font());
    const int room = std::max(0, width() - metrics.horizontalAdvance(prefix_ + suffix_));
    const int second = std::min(metrics.horizontalAdvance(second_name_),
                                std::max(room / 2, room - metrics.horizontalAdvance(name_)));
    const QString second_shown = metrics.elidedText(second_name_, Qt::ElideMiddle, second);
    const int first = room - metrics.horizontalAdvance(second_shown);
    return prefix_ + metrics.elidedText(name_, Qt::ElideMiddle, first) + suffix_ + second_shown;
}

QSize StatusText::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 10, fontMetrics().height()};
}

void StatusText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownLine());
}

StatusArea::StatusArea(const QString& folder, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    row_ = new QWidget;
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    choose_ = new QToolButton;
    choose_->setObjectName("choose_folder");
    choose_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    choose_->setToolTip("フォルダを選ぶ (Ctrl+O)");
    choose_->setAccessibleName("フォルダを選ぶ");
    connect(choose_, &QToolButton::clicked, this, &StatusArea::folderWanted);
    row->addWidget(choose_);
    stop_ = new QToolButton;
    stop_->setText("中止");
    stop_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    stop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stop_->setObjectName("stop_button");
    stop_->setToolTip("中止 (Esc)");
    stop_->hide();
    connect(stop_, &QToolButton::clicked, this, &StatusArea::stopWanted);
    row->addWidget(stop_);
    text_ = new StatusText;
    text_->setObjectName("status_text");
    row->addWidget(text_, 1);
    column->addWidget(row_);

    // The bar's own text would lie over its fill, in whatever colours the style gives the two;
    // beside it, the text is the window's own text on the window.
    progress_ = new QWidget;
    auto* progress_row = new QHBoxLayout(progress_);
    progress_row->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar;
    bar_->setObjectName("status_progress");
    bar_->setTextVisible(false);
    progress_row->addWidget(bar_, 1);
    progress_text_ = new QLabel;
    progress_text_->setObjectName("status_progress_text");
    progress_row->addWidget(progress_text_);
    progress_->hide();
    column->addWidget(progress_);

    details_ = new DetailsLabel;
    details_->setObjectName("status_details");
    details_->setTextFormat(Qt::RichText);
    details_->setWordWrap(true);
    details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Tab stops at the details only when they hold a link to follow or lines to scroll to;
    // its place in the order is kept for those times.
    details_->setProperty("tab_stop_at_times", true);
    connect(details_, &QLabel::linkActivated, this, [this] { openFolder(); });
    // Below 実行 there is only so much room on a screen: past it, the details scroll.
    scroll_ = new QScrollArea;
    scroll_->setObjectName("status_scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(details_);
    scroll_->viewport()->setAutoFillBackground(false);
    details_->setAutoFillBackground(false);
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &StatusArea::updateDetailsFocus);
    column->addWidget(scroll_, 1);

    // Under an outcome that left files to copy: takes up the run where it ended, with its
    // settings, copying only what it had not, so no copy is stamped twice.
    auto* continue_row = new QHBoxLayout;
    continue_ = new QPushButton("残りを続ける(&G)");
    continue_->setObjectName("continue_run");
    continue_->hide();
    continue_row->addWidget(continue_);
    continue_row->addStretch(1);
    column->addLayout(continue_row);
    connect(continue_, &QPushButton::clicked, this, [this] {
        if (rest_) emit restWanted(rest_->first, rest_->second);
    });

    // PDFs and copies added or removed from outside are counted again a moment after the first
    // change, so that a copy of many files is counted a few times, not once per file. Not watched
    // while a run works: its own copies would wake the window at each file, and its end counts
    // the folder anyway.
    watcher_ = new QFileSystemWatcher(this);
    recount_ = new QTimer(this);
    recount_->setSingleShot(true);
    recount_->setInterval(kRecountMs);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, recount_, [this] {
        if (!recount_->isActive()) recount_->start();
    });
    connect(recount_, &QTimer::timeout, this, [this] {
        showIdle();
        emit folderChanged();
    });

    setFolder(folder);
}

void StatusArea::setFolder(const QString& folder) {
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    watcher_->addPath(folder);
    folder_ = folder;
    outcome_html_.clear();
    problem_html_.clear();
    showRest({});
    showIdle();
}

// Counts the folder again, as a run would take it now.
void StatusArea::showIdle() {
    choose_->show();
    stop_->hide();
    progress_->hide();
    notice_html_.clear();
    try {
        const FolderSurvey survey = surveyFolder(QFile::encodeName(folder_).toStdString(),
                                                 QFile::encodeName(output_folder_).toStdString());
        const QString count = QString(kPdfCount).arg(survey.pdfs);
        if (output_folder_.isEmpty())
            text_->setLine("", folder_, count);
        else
            text_->setLine("", folder_, count + kOutputFolderAfterCount, output_folder_);
        if (!survey.writable)
            notice_html_ +=
                line(palette(), Tone::Warning, kWarningMark,
                     output_folder_.isEmpty() ? kFolderNotWritable : kOutputFolderNotWritable);
        const char* earlier = survey.output_is_here ? kEarlierCopiesReplaced
                              : bundle_             ? kEarlierCopiesLeftOut
                                                    : kEarlierCopiesStamped;
        if (survey.earlier_copies > 0)
            notice_html_ += line(palette(), Tone::Warning, kWarningMark,
                                 QString(earlier).arg(survey.earlier_copies));
        if (survey.copies_replaced > 0)
            notice_html_ += line(palette(), Tone::Warning, kWarningMark,
                                 QString(kCopiesInOutputFolder).arg(survey.copies_replaced));
        if (survey.other_case > 0)
            notice_html_ += line(palette(), Tone::Information, kInformationMark,
                                 QString(kOtherCaseSkipped).arg(survey.other_case));
    } catch (const CopyError& e) {
        text_->setLine("", folder_, kFolderNotReadable);
        notice_html_ = line(palette(), Tone::Failure, kFailedMark, escaped(e.what()));
    }
    showDetails();
}

void StatusArea::setOptions(const RunOptions& options) {
    const QString output_folder =
        QFile::decodeName(QByteArray::fromStdString(options.output_folder));
    if (isBundle(options) == bundle_ && output_folder == output_folder_) return;
    bundle_ = isBundle(options);
    output_folder_ = output_folder;
    // During a run the line tells the run; its end counts the folder again.
    if (stop_->isHidden()) showIdle();
}

void StatusArea::showRunStarted() {
    watcher_->removePath(folder_);
    recount_->stop();
    outcome_html_.clear();
    notice_html_.clear();
    problem_html_.clear();
    showRest({});
    choose_->hide();
    stop_->show();
    stop_->setEnabled(true);
    // A range of nothing shows a busy bar until the first file is reached.
    bar_->setRange(0, 0);
    progress_text_->clear();
    progress_->show();
    text_->setLine("", "");
    showDetails();
}

void StatusArea::showStopping() {
    stop_->setEnabled(false);
    text_->setLine("", "", kStopping);
}

void StatusArea::showFileStarted(int i, int n, const QString& name) {
    if (!stop_->isEnabled()) return;  // stopping is what the line says now
    bar_->setRange(0, 0);
    progress_text_->clear();
    text_->setLine(QString("%1/%2 ").arg(i).arg(n), name);
}

void StatusArea::showSourceRead(int percent) {
    bar_->setFormat(kReadingProgress);
    bar_->setRange(0, 100);
    bar_->setValue(percent);
    progress_text_->setText(bar_->text());
}

void StatusArea::showPagesWritten(qint64 j, qint64 N) {
    // The bar counts in int; a file of more pages than that is shown in proportion.
    const qint64 scale = N / INT_MAX + 1;
    bar_->setFormat(kPagesProgress);
    bar_->setRange(0, static_cast<int>(N / scale));
    bar_->setValue(static_cast<int>(j / scale));
    progress_text_->setText(bar_->text());
}

void StatusArea::showOutcome(const RunOutcome& outcome) {
    watcher_->addPath(folder_);
    outcome_html_ = outcomeHtml(palette(), outcome);
    showRest(outcome.rest ? std::optional(std::pair(outcome.form, *outcome.rest)) : std::nullopt);
    showIdle();
}

void StatusArea::showRest(std::optional<std::pair<FormValues, RunRest>> rest) {
    rest_ = std::move(rest);
    continue_->setVisible(rest_.has_value());
    if (!rest_) return;
    const RunRest& r = rest_->second;
    const QString count = QString::number(r.files.size());
    continue_->setToolTip(
        r.skipped.empty()
            ? QString(kContinueTip).arg(count)
            : QString(kContinueSkippingTip).arg(decodedName(r.skipped.back()), count));
}

void StatusArea::showProblem(const QString& text) {
    problem_html_ = line(palette(), Tone::Warning, kWarningMark, escaped(text));
    showDetails();
}

void StatusArea::addAtRowEnd(QWidget* widget) { row_->layout()->addWidget(widget); }

void StatusArea::showDetails() {
    const QString html = outcome_html_ + problem_html_ + notice_html_;
    details_->setText(html);
    details_->setTextInteractionFlags(html.contains("<a ") ? Qt::TextBrowserInteraction
                                                           : Qt::NoTextInteraction);
    scroll_->setVisible(!html.isEmpty());
    // A new outcome is read from its first line; the same one stays where it was scrolled to.
    if (outcome_html_ != scrolled_outcome_html_) scroll_->verticalScrollBar()->setValue(0);
    scrolled_outcome_html_ = outcome_html_;
    updateDetailsFocus();
    emit heightWanted();
}

// The keys that scroll reach the scroll area from the details, which have no use for them.
void StatusArea::updateDetailsFocus() {
    const bool scrolls = scroll_->verticalScrollBar()->maximum() > 0;
    details_->setFocusPolicy(details_->text().contains("<a ") || scrolls ? Qt::TabFocus
                                                                         : Qt::NoFocus);
}

int StatusArea::wantedHeight() const {
    const int spacing = layout()->spacing();
    int height = row_->sizeHint().height();
    if (!progress_->isHidden()) height += spacing + progress_->sizeHint().height();
    // Measured as if the scroll bar showed: the scroll area decides whether the lines fit at
    // the width they have, and with the bar shown they are narrower and longer.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    if (!scroll_->isHidden()) height += spacing + details_->heightForWidth(width() - bar);
    if (!continue_->isHidden()) height += spacing + continue_->sizeHint().height();
    return height;
}

QString StatusArea::detailsText() const {
    return QTextDocumentFragment::fromHtml(details_->text())
        .toPlainText()
        .remove(QChar(0x200B))
        .remove(QChar(0x2060));
}

// With the desktop's file manager, through xdg-open, whose failure is told: Qt's own opening
// only tells whether it found a program to ask.
void StatusArea::openFolder() {
    const QString folder = output_folder_.isEmpty() ? folder_ : output_folder_;
    const QString xdg_open = QStandardPaths::findExecutable("xdg-open");
    if (xdg_open.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) showProblem(kNoFileManager);
        return;
    }
    // Without a parent: a file manager that xdg-open waits on outlives the window. Its output
    // never mixes with the run's lines.
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) showProblem(kNoFileManager);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        showProblem(kNoFileManager);
        process->deleteLater();
    });
    process->start(xdg_open, {folder});
}

}  // namespace morvane
