// The page the preview shows: fitted into the view, or at 100 % around a point clicked.

#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>

#include "app/preview/preview_panel.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

namespace {

const char* const kClickForFullSize = "クリックすると、その辺りを 100% で表示します";
const char* const kClickToFit = "クリックすると、ページ全体を表示します";

}  // namespace

QWidget* PreviewPanel::buildPageView() {
    image_ = new QLabel;
    image_->setObjectName("preview_image");
    image_->setAlignment(Qt::AlignCenter);
    // Fitted, the image follows the view's size, never the other way round.
    image_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    image_->setToolTip(kClickForFullSize);
    view_ = plainScrollArea(image_);
    view_->setObjectName("preview_view");
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setAlignment(Qt::AlignCenter);
    image_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    return view_;
}

bool PreviewPanel::fullSize() const { return full_size_->isChecked(); }

// A click on the page shows the part around it at 100 %; a click at 100 % shows the whole page.
bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    // The page is drawn for the room it has: when the message below takes more or less, again.
    if (watched == view_->viewport() && event->type() == QEvent::Resize && !fullSize() && form_)
        changed();
    if ((watched == image_ || watched == view_->viewport()) &&
        event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !page_area_.isEmpty()) {
        if (fullSize()) {
            setFullSize(false);
            return true;
        }
        // Where the click lies in the image, then on the page, in points from its lower-left
        // corner; the image is centred in the label.
        const QPointF click = image_->mapFrom(static_cast<QWidget*>(watched),
                                              static_cast<QMouseEvent*>(event)->position());
        const QSizeF shown = image_->pixmap().deviceIndependentSize();
        const QPointF pixel = (click - QPointF((image_->width() - shown.width()) / 2,
                                               (image_->height() - shown.height()) / 2)) *
                              devicePixelRatioF();
        const double per_point = page_area_.width() / page_points_.width();
        setFullSize(true,
                    QPointF((pixel.x() - page_area_.left()) / per_point,
                            page_points_.height() - (pixel.y() - page_area_.top()) / per_point));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// At 100 % the image is as large as it is drawn and the view scrolls; fitted, it takes the
// view's size.
void PreviewPanel::setFullSize(bool full, std::optional<QPointF> around) {
    if (full_size_->isChecked() != full) {
        const QSignalBlocker quiet(full_size_);
        full_size_->setChecked(full);
    }
    centre_on_ = around;
    view_->setWidgetResizable(!full);
    image_->setToolTip(full ? kClickToFit : kClickForFullSize);
    changed();
}

// The middle of the stamp the page shows: the label, or where there is none, the page number.
// Its line starts at its place and runs right; its width, in the window's font at the stamp's
// size, is near enough to bring it whole into view.
QPointF PreviewPanel::stampsPlace() const {
    RunSettings s;
    try {
        if (form_) s = toRunSettings(*form_);
    } catch (const ConversionError&) {
    }
    const bool label = form_ && form_->Val1;
    const int x = label ? s.x1 : s.x2, y = label ? s.y1 : s.y2;
    const int size = std::clamp(label ? s.font_size1 : s.font_size2, 1, 1000);
    QFont stamp_font = font();
    stamp_font.setPixelSize(size);
    const double width =
        QFontMetricsF(stamp_font)
            .horizontalAdvance(label ? QString::fromStdString(s.insert_text) : QString("000"));
    const PageSize page{page_points_.width(), page_points_.height()};
    const Shift shift = page.width > 0 ? shiftOn(page, x, y) : Shift{};
    constexpr double kPointsPerMm = 72 / 25.4;
    return {x * kPointsPerMm + shift.dx + width / 2, y * kPointsPerMm + shift.dy + size / 3.0};
}

}  // namespace morvane
