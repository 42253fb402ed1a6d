#include "app/preview/preview_render.h"

#include <poppler-qt6.h>

#include <QFile>
#include <QPainter>
#include <QRegion>
#include <QtMath>
#include <algorithm>
#include <filesystem>

#include "app/window_texts.h"
#include "stamping/bundle/bundle.h"
#include "stamping/copy/page_preview.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/run.h"
#include "stamping/run_plan.h"
#include "stamping/stamps/stamp_fit.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

namespace fs = std::filesystem;

namespace {

// Room around what the preview shows: the copy's page and, where a larger source page lies
// beyond it, the part that the copy cuts off.
constexpr double kMarginPoints = 10 * 72 / 25.4;

const QColor kBackground(0x8a, 0x8a, 0x8a);
const QColor kCutOff(0xcc, 0xcc, 0xcc);
const QColor kCutOffLines(0x55, 0x55, 0x55);
const QColor kPageOutline(0x20, 0x20, 0x20);
// A stamp that would leave the page: where it stands, whole, in the colour of a failure.
const QColor kStampOff(0xd0, 0x10, 0x10);

bool renderAbandoned(const QVariant& closure) {
    return (*static_cast<const std::function<bool()>*>(closure.value<void*>()))();
}

// The part of the copy's page coordinates (in points, y up) that the preview shows: the page,
// and beyond it what of the source page and of the stamps that would leave the page lies there,
// up to a page's width and height beyond each edge (past that the hatching runs to the edge of
// the picture); at 100 % only the page.
QRectF shownPoints(const PagePreview& preview, const std::vector<PlacedStamp>& stamps_off,
                   const QSizeF& page, bool whole_source) {
    QRectF shown(QPointF(0, 0), page);
    if (whole_source) {
        const QRectF limit =
            shown.adjusted(-page.width(), -page.height(), page.width(), page.height());
        if (preview.source_page) {
            const PageBox& b = *preview.source_page;
            shown |= QRectF(QPointF(b.llx, b.lly), QPointF(b.urx, b.ury)).normalized() & limit;
        }
        for (const PlacedStamp& stamp : stamps_off)
            shown |=
                QRectF(QPointF(stamp.llx, stamp.lly), QPointF(stamp.urx, stamp.ury)).normalized() &
                limit;
    }
    return shown.adjusted(-kMarginPoints, -kMarginPoints, kMarginPoints, kMarginPoints);
}

// "420 × 297 mm"
QString millimetres(double width, double height) {
    return QString("%1 × %2 mm").arg(qRound(width * 25.4 / 72)).arg(qRound(height * 25.4 / 72));
}

// The copy's page rendered, fitted into size or at zoom pixels per point, on a ground that shows
// around it the part of the source page that lies outside it, hatched and outlined, and the
// stamps that would leave the page, framed; the page itself is left exactly as a viewer shows the
// copy. False when abandoned or not renderable.
bool drawPreview(const PagePreview& preview, const std::vector<PlacedStamp>& stamps_off, QSize size,
                 double zoom, const std::function<bool()>& abandoned, PreviewResult& result) {
    auto document = Poppler::Document::loadFromData(QByteArray::fromStdString(preview.pdf));
    if (!document || document->isLocked() || document->numPages() < 1) return false;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    auto page = document->page(0);
    const QSizeF points = page->pageSizeF();
    const QRectF shown = shownPoints(preview, stamps_off, points, zoom <= 0);
    const double scale =
        zoom > 0 ? zoom : std::min(size.width() / shown.width(), size.height() / shown.height());
    const QSize page_pixels(qRound(points.width() * scale), qRound(points.height() * scale));
    if (page_pixels.isEmpty()) return false;
    const double x_dpi = 72.0 * page_pixels.width() / points.width();
    const double y_dpi = 72.0 * page_pixels.height() / points.height();
    const QImage rendered = page->renderToImage(
        x_dpi, y_dpi, 0, 0, page_pixels.width(), page_pixels.height(), Poppler::Page::Rotate0,
        nullptr, nullptr, renderAbandoned,
        QVariant::fromValue(static_cast<void*>(const_cast<std::function<bool()>*>(&abandoned))));
    if (rendered.isNull() || abandoned()) return false;

    // A point of the page, y up, as a pixel of the canvas.
    const auto at = [&](double x, double y) {
        return QPointF((x - shown.left()) * scale, (shown.bottom() - y) * scale);
    };
    QImage canvas(qCeil(shown.width() * scale), qCeil(shown.height() * scale),
                  QImage::Format_RGB32);
    canvas.fill(kBackground);
    const QRect page_area(at(0, points.height()).toPoint(), page_pixels);
    QPainter painter(&canvas);
    if (preview.source_page) {
        const PageBox& b = *preview.source_page;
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
    // A stamp that would leave the page is framed where it would stand, and what of it lies
    // beyond the page, which the copy would lose, is hatched.
    for (const PlacedStamp& stamp : stamps_off) {
        const QRectF box = QRectF(at(stamp.llx, stamp.ury), at(stamp.urx, stamp.lly)).normalized();
        painter.setClipRegion(QRegion(canvas.rect()) - QRegion(page_area));
        painter.fillRect(box, QBrush(kStampOff, Qt::FDiagPattern));
        painter.setClipping(false);
        painter.setPen(QPen(kStampOff, 2));
        painter.drawRect(box);
    }
    painter.end();

    result.image = canvas;
    result.page_area = page_area;
    result.page_points = points;
    if (preview.source_page) {
        const PageBox& b = *preview.source_page;
        if (cutOff({b.llx, b.lly, b.urx, b.ury}, {points.width(), points.height()}))
            result.message =
                QString(kHatchedIsCutOff).arg(millimetres(b.urx - b.llx, b.ury - b.lly));
    }
    return true;
}

// The sources as the plan asks for them, through the cache, by their names in the folder; a newer
// request stops the reading.
class CachedSources : public SourceSurveyor {
  public:
    CachedSources(const fs::path& folder, const std::function<bool()>& abandoned,
                  PageCountCache& page_counts)
        : folder_(folder), abandoned_(abandoned), page_counts_(page_counts) {}
    long long pageCount(const std::string& name) override {
        if (abandoned_()) throw RunStopped();
        return page_counts_.count((folder_ / name).native());
    }
    const PageSurvey& survey(const std::string& name, bool sizes) override {
        if (abandoned_()) throw RunStopped();
        return page_counts_.survey((folder_ / name).native(), sizes);
    }

  private:
    const fs::path& folder_;
    const std::function<bool()>& abandoned_;
    PageCountCache& page_counts_;
};

// A file of a bundle as the list shows it: "a2.pdf：「添付資料-2」、ページ番号 3～5", with the
// numbers only where they run through the folder; a file whose name gives no number says it gets
// no copy.
QString bundleEntry(const RunFile& file, StampMode mode) {
    if (file.missing_number)
        return decodedName(file.name) + "：" +
               (file.missing_number->starts_with_date ? kNoCopyNameStartsWithDate
                                                      : kNoCopyNoNumberInName);
    QStringList stamps;
    if (mode != StampMode::PageNumbers) stamps << labelText(file.settings.insert_text);
    if (mode != StampMode::Text && file.settings.options.pages_through) {
        const std::string numbers = numbersTaken(file, file);
        stamps << pageNumbersText(numbers);
    }
    return decodedName(file.name) + "：" + stamps.join("、");
}

// What a bundle does that its list alone does not tell: copies it leaves out.
QStringList bundleNotes(const RunSettings& settings,
                        const std::map<std::string, std::string>& copies) {
    QStringList notes;
    if (isBundle(settings.options) && !copies.empty()) {
        const QString first = decodedName(copies.begin()->first);
        notes << (copies.size() == 1
                      ? QString(kOneCopyLeftOut).arg(first)
                      : QString(kCopiesLeftOut).arg(first, QString::number(copies.size()))) +
                     kLeftOutOfBundle;
    }
    return notes;
}

// A cell of the list: a tab or a line break in a name would start another cell or row.
QString cell(QString text) {
    for (QChar& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// The run's files as rows for a spreadsheet or an exhibit list, in the run's order: label, name,
// pages, and the page numbers taken when they run on through the folder ("3～5", "6"). A file left
// out has no row.
QString listRows(const std::vector<RunFile>& files, StampMode mode,
                 const std::function<long long(const RunFile&)>& pages) {
    QString tsv;
    for (const RunFile& file : files) {
        if (file.missing_number) continue;  // no copy, so no exhibit
        const long long N = pages(file);
        QStringList row;
        row << (mode == StampMode::PageNumbers
                    ? QString()
                    : cell(QString::fromStdString(file.settings.insert_text)))
            << cell(decodedName(file.name)) << QString::number(N);
        if (mode != StampMode::Text && file.settings.options.pages_through && N > 0) {
            const long long from = file.settings.start_pg, to = from + N - 1;
            row << (from == to ? QString::number(from) : QString("%1～%2").arg(from).arg(to));
        }
        tsv += row.join('\t') + '\n';
    }
    return tsv;
}

// Reads the page asked for, unless it was the last one read and its file is as it was then.
// Reading stops, with RunStopped, once abandoned says so.
const PagePreview& pageOf(const std::string& input_file, long long page_index,
                          const RunSettings& settings, StampMode mode,
                          const std::function<bool()>& abandoned, PreviewMemory& memory) {
    struct Abandoning : RunProgress {
        explicit Abandoning(const std::function<bool()>& abandoned) : abandoned(abandoned) {}
        bool stopRequested() override { return abandoned(); }
        const std::function<bool()>& abandoned;
    };
    const auto identity = identityOf(input_file);
    auto& last = memory.last_page;
    if (last && identity && last->input_file == input_file && last->identity == *identity &&
        last->page_index == page_index && last->settings == settings && last->mode == mode)
        return last->page;
    last.reset();  // its memory goes back before the next file is read
    Abandoning progress(abandoned);
    PagePreview page = stampedPagePreview(input_file, page_index, settings, mode, progress);
    // Without an identity it is kept, but never found again.
    last = MadePage{input_file,     identity.value_or(FileIdentity{}), page_index, settings, mode,
                    std::move(page)};
    return last->page;
}

PreviewResult& failure(PreviewResult& result, const QString& message) {
    result.message = message;
    result.failed = true;
    return result;
}

}  // namespace

const PageSurvey& PageCountCache::survey(const std::string& input_file, bool sizes) {
    const auto identity = identityOf(input_file);
    if (!identity) return uncached_ = surveySource(input_file, sizes);  // fails as a run does
    auto at = counted_.find(input_file);
    if (at == counted_.end() || at->second.identity != *identity || (sizes && !at->second.sizes))
        at = counted_
                 .insert_or_assign(input_file,
                                   Counted{*identity, sizes, surveySource(input_file, sizes)})
                 .first;
    return at->second.survey;
}

void PageCountCache::keepFor(const std::string& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    counted_.clear();
}

PreviewResult renderPreview(const PreviewRequest& request,
                            const std::function<bool()>& read_abandoned,
                            const std::function<bool()>& draw_abandoned, PreviewMemory& memory) {
    PreviewResult result;
    result.id = request.id;
    const fs::path folder = QFile::encodeName(request.folder).toStdString();
    FolderListing listing;
    try {
        listing = listFolder(folder);
    } catch (const CopyError& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    const auto& copies = listing.earlier_copies;
    const std::vector<std::string> names =
        runOrder(listing.names, optionsInEffect(request.form.options, request.form.Val1));
    for (const auto& name : names) {
        result.files.append(QByteArray::fromStdString(name));
        result.file_texts.append(QFile::decodeName(result.files.back()));
    }
    if (!names.empty())
        result.file = result.files.contains(request.file) ? request.file : result.files.first();
    if (read_abandoned()) return result;

    // The plan the run would make, with a bundle's files counted, so the list shows the numbers
    // each one takes; the run would refuse to start where the plan fails.
    memory.page_counts.keepFor(folder.native());
    CachedSources sources(folder, read_abandoned, memory.page_counts);
    std::optional<RunPlan> plan;
    try {
        plan = planRun(request.form, folder, sources, &listing);
    } catch (const ConversionError& e) {
        result.settings_convert = false;
        return failure(result, QString::fromStdString(e.what()));
    } catch (const RunStopped&) {
        return result;
    } catch (const std::exception& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    if (!plan) {
        result.message = kNothingWouldBeMade;
        return result;
    }
    const std::vector<RunFile>& files = plan->files;
    if (files.empty()) {
        result.message = kNoPdfInFolder;
        return result;
    }
    // The list as the plan has it: its order and the files it takes.
    const StampMode mode = plan->mode;
    result.files.clear();
    result.file_texts.clear();
    for (const RunFile& file : files) {
        result.files.append(QByteArray::fromStdString(file.name));
        result.file_texts.append(isBundle(plan->settings.options) ? bundleEntry(file, mode)
                                                                  : decodedName(file.name));
    }
    result.file = result.files.contains(request.file) ? request.file : result.files.first();
    const RunFile& chosen = files[result.files.indexOf(result.file)];
    if (request.list) {
        try {
            result.list_tsv = listRows(files, mode, [&](const RunFile& file) {
                return file.N ? *file.N : sources.pageCount(file.name);
            });
        } catch (const RunStopped&) {
            return result;
        } catch (const std::exception& e) {
            return failure(result, QString::fromStdString(e.what()));
        }
    }
    // The run would stop before writing anything: that comes first, as a failure.
    QString off_page;
    if (const auto& off = plan->off_page) off_page = QString::fromStdString(off->message);

    const PagePreview* preview;
    try {
        preview = &pageOf((folder / chosen.name).native(), request.page_index, chosen.settings,
                          mode, read_abandoned, memory);
    } catch (const RunStopped&) {
        return result;
    } catch (const std::exception& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    result.page_index = preview->page_index;
    result.N = preview->N;
    std::vector<PlacedStamp> stamps_off;
    if (preview->N > 0) {
        const PageSize page = preview->page_size;
        for (auto& stamp :
             stampsOnPage(chosen.settings, mode, preview->page_index, preview->N, page))
            if (leavesPage(overhangOf(stamp, page))) stamps_off.push_back(std::move(stamp));
    }
    if (!drawPreview(*preview, stamps_off, request.size, request.zoom, draw_abandoned, result) &&
        !draw_abandoned())
        return failure(result, kPageNotDrawn);
    // What the copy would lose of its source, in the words the run will print.
    QStringList notes;
    for (const auto& what : lossesOf(preview->unread).what)
        notes << decodedName(readInPartLine(chosen.name, what));
    notes << bundleNotes(plan->settings, copies);
    if (chosen.missing_number)
        notes << QString(chosen.missing_number->starts_with_date ? kNameStartsWithDateNote
                                                                 : kNoNumberInNameNote)
                     .arg(decodedName(chosen.name));
    if (const auto source = copies.find(result.file.toStdString()); source != copies.end())
        notes << QString(kIsCopyOfNote)
                     .arg(QFile::decodeName(result.file), decodedName(source->second));
    if (!result.message.isEmpty()) notes << result.message;
    if (!off_page.isEmpty()) {
        // The run would stop before writing anything: that comes first, as a failure.
        notes.prepend(off_page);
        result.failed = true;
    }
    result.message = notes.join("\n");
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

bool PreviewRenderer::overtaken(const PreviewRequest& current, bool reading) {
    QMutexLocker lock(&mutex_);
    if (quit_) return true;
    return waiting_ && !(reading && waiting_->samePage(current));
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
        const PreviewResult result = renderPreview(
            request, [&] { return overtaken(request, true); },
            [&] { return overtaken(request, false); }, memory_);
        if (!overtaken(request, false)) emit rendered(result);
    }
}

}  // namespace morvane
