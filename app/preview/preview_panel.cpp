#include "app/preview/preview_panel.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "app/preview/preview_render.h"
#include "app/window_texts.h"
#include "stamping/messages.h"

namespace morvane {

namespace {}  // namespace

// A scroll area that shows its widget as it is, on the panel's own background, and takes no
// focus of its own.
QScrollArea* PreviewPanel::plainScrollArea(QWidget* widget) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(widget);
    area->viewport()->setAutoFillBackground(false);
    widget->setAutoFillBackground(false);
    return area;
}

PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent), renderer_(new PreviewRenderer(this)), settle_(new QTimer(this)) {
    auto* layout = new QVBoxLayout(this);
    // On a short screen the options scroll, so the page keeps half the panel at least.
    options_scroll_ = plainScrollArea(buildOptions());
    options_scroll_->setObjectName("run_options_scroll");
    layout->addWidget(options_scroll_);
    layout->addLayout(buildPageChoice());
    layout->addWidget(buildPageView(), 1);

    message_ = new QLabel;
    message_->setObjectName("preview_message");
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for a few lines, always, so the page keeps its size whether a short message shows or
    // not; a longer one takes more, up to a quarter of the panel, and scrolls past that.
    message_scroll_ = plainScrollArea(message_);
    message_scroll_->setObjectName("preview_message_scroll");
    layout->addWidget(message_scroll_);
    fitHeights();
    setMinimumWidth(openWidth());

    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &PreviewPanel::requestPreview);
    connect(renderer_, &PreviewRenderer::rendered, this, &PreviewPanel::display);
}

// The renderer goes first, finishing or abandoning its render, while the panel it reports to
// is still whole.
PreviewPanel::~PreviewPanel() { delete renderer_; }

int PreviewPanel::optionsHeight() const {
    return options_->sizeHint().height() + layout()->spacing();
}

int PreviewPanel::openWidth() const {
    const QMargins margins = layout()->contentsMargins();
    const int options =
        options_->sizeHint().width() + options_scroll_->verticalScrollBar()->sizeHint().width();
    // The file's row: its buttons whole, and the list room for a short name.
    int file_row = file_->minimumSizeHint().width();
    const QWidget* const buttons[] = {copy_list_, page_, full_size_};
    for (const QWidget* widget : buttons)
        file_row += widget->sizeHint().width() + layout()->spacing();
    return std::max({kWidth, options + margins.left() + margins.right(),
                     file_row + margins.left() + margins.right()});
}

void PreviewPanel::showSettings(const FormValues& form, const QString& folder) {
    form_ = form;
    setLabelStamped(form.Val1);
    folder_ = folder;
    changed();
}

void PreviewPanel::setRunWorking(bool working) {
    run_working_ = working;
    changed();  // a render on its way was asked for before the run and is dropped
    if (working) showMessage(kPreviewHeldWhileRunning, false);
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeights();  // the view's own resize renders the page again, where its size matters
}

// The options take what they need, up to half the panel; the message what its lines need, from
// three lines up to a quarter; the page the rest.
void PreviewPanel::fitHeights() {
    const int options = options_->sizeHint().height();
    options_scroll_->setFixedHeight(std::max(0, std::min(options, height() / 2)));
    const int line = message_->fontMetrics().lineSpacing();
    const int lines = message_->heightForWidth(std::max(1, message_scroll_->viewport()->width()));
    message_scroll_->setFixedHeight(
        std::max(3 * line + 6, std::min(lines + 6, std::max(3 * line + 6, height() / 4))));
}

// Whatever is on its way was asked for before this change and is no longer wanted.
void PreviewPanel::changed() {
    ++latest_id_;
    settle_->start();
}

void PreviewPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (form_) changed();
}

// A closed panel renders nothing; it catches up with the latest settings when it opens.
void PreviewPanel::requestPreview() {
    if (!form_ || !isVisible() || run_working_) return;
    PreviewRequest request;
    request.id = latest_id_;
    request.form = *form_;
    request.folder = folder_;
    request.file = chosen_file_;
    request.page_index = page_index_;
    request.list = list_wanted_;
    if (fullSize()) {
        request.zoom = logicalDpiX() / 72.0 * devicePixelRatioF();
    } else {
        QSize area = view_->viewport()->size();
        if (area.isEmpty()) area = QSize(kWidth, kWidth * 3 / 2);  // not laid out yet
        request.size = area * devicePixelRatioF();
    }
    renderer_->render(request);
}

void PreviewPanel::display(const PreviewResult& result) {
    if (result.id != latest_id_) return;  // asked for before the latest change
    listFiles(result.files, result.file_texts, result.file);
    if (!result.image.isNull()) {
        const QSignalBlocker quiet(page_);
        const int pages = static_cast<int>(std::clamp<long long>(result.N, 1, INT_MAX));
        page_->setRange(1, pages);
        page_->setSuffix(QString(" / %1").arg(result.N));
        page_->setValue(static_cast<int>(result.page_index + 1));
        page_->setEnabled(true);
        page_index_ = result.page_index;

        QPixmap pixmap = QPixmap::fromImage(result.image);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        image_->setPixmap(pixmap);
        image_->setEnabled(true);
        page_area_ = result.page_area;
        page_points_ = result.page_points;
        full_size_->setEnabled(true);
        if (fullSize()) {
            image_->resize(pixmap.deviceIndependentSize().toSize());
            if (centre_on_) {
                // The point asked for, in the middle of the view.
                const double per_pixel =
                    page_area_.width() / page_points_.width() / devicePixelRatioF();
                const QPointF at(
                    page_area_.left() / devicePixelRatioF() + centre_on_->x() * per_pixel,
                    page_area_.top() / devicePixelRatioF() +
                        (page_points_.height() - centre_on_->y()) * per_pixel);
                view_->horizontalScrollBar()->setValue(
                    qRound(at.x() - view_->viewport()->width() / 2.0));
                view_->verticalScrollBar()->setValue(
                    qRound(at.y() - view_->viewport()->height() / 2.0));
                centre_on_.reset();
            }
        }
    } else if (!result.settings_convert) {
        // The last page stays, greyed, until the fields convert again: typing "1" over "14"
        // passes through an empty field, and the page should not blink away.
        image_->setEnabled(false);
    } else {
        image_->clear();
        page_->setEnabled(false);
        page_area_ = {};
        // Without a page there is nothing to show at 100 %.
        const QSignalBlocker quiet(full_size_);
        full_size_->setChecked(false);
        full_size_->setEnabled(false);
        view_->setWidgetResizable(true);
    }
    QString message = result.message;
    if (const QString waiting = waitingForLabel(); !waiting.isEmpty())
        message = message.isEmpty() ? waiting : message + "\n" + waiting;
    if (list_wanted_) {
        list_wanted_ = false;
        const bool copied = !result.list_tsv.isEmpty();
        if (copied) QGuiApplication::clipboard()->setText(result.list_tsv);
        const QString said =
            copied ? QString(kListCopied).arg(result.list_tsv.count('\n')) : QString(kNoListToCopy);
        message = message.isEmpty() ? said : said + "\n" + message;
        emit listCopied(copied);
    }
    showMessage(message, result.failed);
    emit shown();
}

void PreviewPanel::showMessage(const QString& message, bool failure) {
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, failure ? toneColour(Tone::Failure, this->palette())
                                                   : this->palette().color(QPalette::WindowText));
    message_->setPalette(palette);
    message_->setText(wrappable(message));
    message_->setToolTip(message);  // all of a message too long for its lines
    fitHeights();
}

}  // namespace morvane
