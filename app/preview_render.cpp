#include "app/preview_render.h"

#include <poppler-qt6.h>

#include <QFile>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <filesystem>

#include "app/window_texts.h"
#include "stamping/page_preview.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/run.h"

namespace morvane {

namespace fs = std::filesystem;

namespace {

// Room around the copy's page, where the part of a larger source page that it cuts off shows.
constexpr double kMarginPoints = 10 * 72 / 25.4;

const QColor kBackground(0x8a, 0x8a, 0x8a);
const QColor kCutOff(0xcc, 0xcc, 0xcc);
const QColor kCutOffLines(0x55, 0x55, 0x55);
const QColor kPageOutline(0x20, 0x20, 0x20);

// The PDF of the folder whose copy, in some mode, bears name: a run stamps such a copy again.
std::optional<std::string> sourceOf(const std::string& name,
                                    const std::vector<std::string>& names) {
    for (StampMode mode : {StampMode::Text, StampMode::PageNumbers, StampMode::TextAndPageNumbers})
        for (const auto& source : names)
            if (withSuffix(source, textsFor(mode).suffix) == name) return source;
    return std::nullopt;
}

bool cutsOff(const PagePreview& preview, const QSizeF& page) {
    if (!preview.source_page) return false;
    const PageBox& b = *preview.source_page;
    return cutOff({b.llx, b.lly, b.urx, b.ury}, {page.width(), page.height()});
}

bool renderAbandoned(const QVariant& closure) {
    return (*static_cast<const std::function<bool()>*>(closure.value<void*>()))();
}

// The copy's page rendered to fit size together with a margin around it. The part of the source
// page that lies outside the copy's page is hatched and outlined in the margin; the page itself
// is left exactly as a viewer shows the copy. False when abandoned or not renderable.
bool drawPreview(const PagePreview& preview, QSize size, const std::function<bool()>& abandoned,
                 PreviewResult& result) {
    auto document = Poppler::Document::loadFromData(QByteArray::fromStdString(preview.pdf));
    if (!document || document->isLocked() || document->numPages() < 1) return false;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    auto page = document->page(0);
    const QSizeF points = page->pageSizeF();
    const double scale = std::min(size.width() / (points.width() + 2 * kMarginPoints),
                                  size.height() / (points.height() + 2 * kMarginPoints));
    const QSize page_pixels(qRound(points.width() * scale), qRound(points.height() * scale));
    const int margin = qRound(kMarginPoints * scale);
    if (page_pixels.isEmpty()) return false;
    const double x_dpi = 72.0 * page_pixels.width() / points.width();
    const double y_dpi = 72.0 * page_pixels.height() / points.height();
    const QImage rendered = page->renderToImage(
        x_dpi, y_dpi, 0, 0, page_pixels.width(), page_pixels.height(), Poppler::Page::Rotate0,
        nullptr, nullptr, renderAbandoned,
        QVariant::fromValue(static_cast<void*>(const_cast<std::function<bool()>*>(&abandoned))));
    if (rendered.isNull() || abandoned()) return false;

    QImage canvas(page_pixels + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    canvas.fill(kBackground);
    const QRect page_area(QPoint(margin, margin), page_pixels);
    QPainter painter(&canvas);
    if (preview.source_page) {
        const PageBox& b = *preview.source_page;
        const auto at = [&](double x, double y) {
            return QPointF(margin + x * x_dpi / 72, margin + (points.height() - y) * y_dpi / 72);
        };
        const QRectF source = QRectF(at(b.llx, b.ury), at(b.urx, b.lly)).normalized();
        painter.setClipRegion(QRegion(canvas.rect()) - QRegion(page_area));
        painter.fillRect(source, kCutOff);
        painter.fillRect(source, QBrush(kCutOffLines, Qt::BDiagPattern));
        painter.setPen(QPen(kCutOffLines, 1, Qt::DashLine));
        painter.drawRect(source);
        painter.setClipping(false);
    }
    painter.drawImage(page_area.topLeft(), rendered);
    // The page's outline lies just outside it, so the page shows as the copy has it.
    painter.setPen(QPen(kPageOutline, 1));
    painter.drawRect(page_area.adjusted(-1, -1, 0, 0));
    painter.end();

    result.image = canvas;
    result.page_area = page_area;
    if (cutsOff(preview, points))
        result.message = "斜線の部分は A4 のページの外にあり、コピーでは切り取られます.";
    return true;
}

PreviewResult& failure(PreviewResult& result, const QString& message) {
    result.message = message;
    result.failed = true;
    return result;
}

}  // namespace

PreviewResult renderPreview(const PreviewRequest& request, const std::function<bool()>& abandoned) {
    PreviewResult result;
    result.id = request.id;
    const fs::path folder = QFile::encodeName(request.folder).toStdString();
    std::vector<std::string> names;
    try {
        names = pdfNamesIn(folder);
    } catch (const CopyError& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    for (const auto& name : names) result.files.append(QByteArray::fromStdString(name));
    if (!names.empty())
        result.file = result.files.contains(request.file) ? request.file : result.files.first();

    RunSettings settings;
    try {
        settings = toRunSettings(request.form);
    } catch (const ConversionError& e) {
        result.settings_convert = false;
        return failure(result, QString::fromStdString(e.what()));
    }
    const auto mode = stampModeFor(request.form.Val1, request.form.Val2);
    if (!mode) {
        result.message = "どちらの挿入にもチェックがないため、実行しても何も作られません.";
        return result;
    }
    if (names.empty()) {
        result.message = kNoPdfText;
        return result;
    }
    if (abandoned()) return result;

    PagePreview preview;
    try {
        preview = stampedPagePreview((folder / result.file.toStdString()).native(),
                                     request.page_index, settings, *mode);
    } catch (const std::exception& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    result.page_index = preview.page_index;
    result.N = preview.N;
    if (!drawPreview(preview, request.size, abandoned, result) && !abandoned())
        return failure(result, "このページのプレビューを描けません.");
    if (const auto source = sourceOf(result.file.toStdString(), names)) {
        const QString note =
            QString("%1 は %2 のコピーの名前です. 実行するとこのファイルにもスタンプが押されます.")
                .arg(QFile::decodeName(result.file),
                     QFile::decodeName(QByteArray::fromStdString(*source)));
        result.message = result.message.isEmpty() ? note : note + "\n" + result.message;
    }
    return result;
}

PreviewRenderer::PreviewRenderer(QObject* parent) : QThread(parent) {}

PreviewRenderer::~PreviewRenderer() {
    {
        QMutexLocker lock(&mutex_);
        quit_ = true;
        wake_.wakeOne();
    }
    wait();
}

void PreviewRenderer::render(const PreviewRequest& request) {
    QMutexLocker lock(&mutex_);
    waiting_ = request;
    if (!isRunning())
        start(QThread::LowPriority);
    else
        wake_.wakeOne();
}

bool PreviewRenderer::overtaken() {
    QMutexLocker lock(&mutex_);
    return waiting_.has_value() || quit_;
}

void PreviewRenderer::run() {
    for (;;) {
        PreviewRequest request;
        {
            QMutexLocker lock(&mutex_);
            while (!waiting_ && !quit_) wake_.wait(&mutex_);
            if (quit_) return;
            request = std::move(*waiting_);
            waiting_.reset();
        }
        const PreviewResult result = renderPreview(request, [this] { return overtaken(); });
        if (!overtaken()) emit rendered(result);
    }
}

}  // namespace morvane
