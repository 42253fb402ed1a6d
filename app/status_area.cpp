#include "app/status_area.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QUrl>
#include <climits>
#include <optional>

#include "app/window_texts.h"
#include "stamping/run_progress.h"

namespace morvane {

namespace {

// What the status area says, in the window's language.
const char* const kFolderCaption = "対象フォルダ：";
const char* const kStamped = "コピー %1 件を作成しました.";
const char* const kOpenFolder = "フォルダを開く";
const char* const kNothingToDo = "文字列もページ番号も選ばれていません.";
const char* const kPagesFormat = "%v/%m ページ";

// A message a little too wide for its line is set a little smaller on it, rather than broken in
// two; only one much too wide goes on two lines.
constexpr double kLeastShrink = 0.85;

std::optional<QFont> oneLineFont(const QFont& font, const QString& text, int width) {
    if (font.pointSizeF() <= 0) return std::nullopt;
    QFont smaller = font;
    for (double size = font.pointSizeF() - 0.25; size >= font.pointSizeF() * kLeastShrink;
         size -= 0.25) {
        smaller.setPointSizeF(size);
        if (QFontMetrics(smaller).horizontalAdvance(text) <= width) return smaller;
    }
    return std::nullopt;
}

}  // namespace

void StatusText::setElided(const QString& caption, const QString& name) {
    caption_ = caption;
    whole_ = name;
    message_ = false;
    setToolTip(name);
    update();
}

void StatusText::setMessage(const QString& message) {
    caption_.clear();
    whole_ = message;
    message_ = true;
    setToolTip(message);
    update();
}

QStringList StatusText::shownLines(QFont* font) const {
    QFont chosen = this->font();
    QStringList lines;
    const QFontMetrics metrics(chosen);
    if (!message_) {
        const int room = width() - metrics.horizontalAdvance(caption_);
        lines << caption_ + metrics.elidedText(whole_, Qt::ElideMiddle, room);
    } else if (metrics.horizontalAdvance(whole_) <= width()) {
        lines << whole_;
    } else if (const auto smaller = oneLineFont(chosen, whole_, width())) {
        chosen = *smaller;
        lines << whole_;
    } else {
        // Two lines fill the height; a long path breaks anywhere, not only at spaces.
        chosen.setPixelSize(height() / 2);
        QTextLayout layout(whole_, chosen);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width());
        layout.endLayout();
        const int split = first.textLength();
        lines << whole_.left(split)
              << QFontMetrics(chosen).elidedText(whole_.mid(split), Qt::ElideRight, width());
    }
    if (font) *font = chosen;
    return lines;
}

void StatusText::paintEvent(QPaintEvent*) {
    QFont font;
    const QStringList lines = shownLines(&font);
    QPainter painter(this);
    painter.setFont(font);
    const int line_height = height() / lines.size();
    for (int k = 0; k < lines.size(); ++k)
        painter.drawText(QRect(0, k * line_height, width(), line_height),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[k]);
}

StatusArea::StatusArea(const QString& folder, QWidget* parent) : QWidget(parent), folder_(folder) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    text_ = new StatusText(this);
    text_->setObjectName("status_text");
    row->addWidget(text_, 1);

    open_folder_ =
        new QLabel(QString("<a href=\"%1\">%2</a>")
                       .arg(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded), kOpenFolder),
                   this);
    open_folder_->setObjectName("status_open_folder");
    open_folder_->setTextFormat(Qt::RichText);
    connect(open_folder_, &QLabel::linkActivated,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    row->addWidget(open_folder_);

    bar_ = new QProgressBar(this);
    bar_->setObjectName("status_progress");
    bar_->setFixedWidth(125);
    bar_->setFormat(kPagesFormat);
    row->addWidget(bar_);

    showIdle();
}

void StatusArea::showIdle() {
    open_folder_->hide();
    bar_->hide();
    setTone(Tone::Quiet);
    text_->setElided(kFolderCaption, folder_);
}

void StatusArea::showRunStarted() {
    open_folder_->hide();
    // A range of nothing shows a busy bar until the first pages are counted.
    bar_->setRange(0, 0);
    bar_->show();
    setTone(Tone::Plain);
    text_->setElided("", "");
}

void StatusArea::showFileStarted(int i, int n, const QString& name) {
    bar_->setRange(0, 0);
    text_->setElided(QString("%1/%2 ").arg(i).arg(n), name);
}

void StatusArea::showPagesWritten(qint64 j, qint64 N) {
    // The bar counts in int; a file of more pages than that is shown in proportion.
    const qint64 scale = N / INT_MAX + 1;
    bar_->setRange(0, static_cast<int>(N / scale));
    bar_->setValue(static_cast<int>(j / scale));
}

void StatusArea::showOutcome(const RunOutcome& outcome) {
    bar_->hide();
    // Further lines follow the outcome, in full in its tool tip.
    const QString notes = outcome.notes.isEmpty() ? "" : " " + outcome.notes.join(" ");
    switch (outcome.kind) {
        case RunOutcome::Kind::Stamped:
            showMessage(QString(kStamped).arg(outcome.copies) + notes, Tone::Plain);
            open_folder_->show();
            break;
        case RunOutcome::Kind::NoPdf:
            showMessage(kNoPdfText, Tone::Plain);
            break;
        case RunOutcome::Kind::NothingToDo:
            showMessage(kNothingToDo, Tone::Plain);
            break;
        case RunOutcome::Kind::Failed:
            showMessage(outcome.failure + notes, Tone::Failure);
            break;
        case RunOutcome::Kind::Stopped:
            showMessage(RunStopped().what() + notes, Tone::Plain);
            break;
    }
}

void StatusArea::addAtRowEnd(QWidget* widget) { layout()->addWidget(widget); }

void StatusArea::showMessage(const QString& message, Tone tone) {
    open_folder_->hide();
    setTone(tone);
    text_->setMessage(message);
}

void StatusArea::setTone(Tone tone) {
    QPalette colours = palette();
    if (tone == Tone::Quiet)
        colours.setColor(QPalette::WindowText, colours.color(QPalette::PlaceholderText));
    if (tone == Tone::Failure) colours.setColor(QPalette::WindowText, kFailureColour);
    text_->setPalette(colours);
}

}  // namespace morvane
