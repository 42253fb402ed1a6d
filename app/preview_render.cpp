#include "app/preview_render.h"

#include <poppler-qt6.h>
#include <sys/stat.h>

#include <QFile>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <filesystem>

#include "app/window_texts.h"
#include "stamping/bundle.h"
#include "stamping/page_preview.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/run.h"
#include "stamping/stamp_fit.h"
#include "stamping/stamped_copy.h"
#include "stamping/text_label.h"

namespace morvane {

namespace fs = std::filesystem;

namespace {

// Room around the copy's page, where the part of a larger source page that it cuts off shows.
constexpr double kMarginPoints = 10 * 72 / 25.4;

const QColor kBackground(0x8a, 0x8a, 0x8a);
const QColor kCutOff(0xcc, 0xcc, 0xcc);
const QColor kCutOffLines(0x55, 0x55, 0x55);
const QColor kPageOutline(0x20, 0x20, 0x20);
// A stamp that would leave the page: where it stands, whole, in the colour of a failure.
const QColor kStampOff(0xd0, 0x10, 0x10);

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
bool drawPreview(const PagePreview& preview, const std::vector<PlacedStamp>& stamps_off, QSize size,
                 const std::function<bool()>& abandoned, PreviewResult& result) {
    auto document = Poppler::Document::loadFromData(QByteArray::fromStdString(preview.pdf));
    if (!document || document->isLocked() || document->numPages() < 1) return false;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    auto page = document->page(0);
    const QSizeF points = page->pageSizeF();
    // The room around the page, in points: the margin, or more where a stamp that would leave
    // the page stands beyond it, up to a page's size, so the stamp shows where it would stand.
    QMarginsF room(kMarginPoints, kMarginPoints, kMarginPoints, kMarginPoints);
    for (const PlacedStamp& stamp : stamps_off) {
        const auto upTo = [](double need, double limit) {
            return std::min(need + kMarginPoints, limit);
        };
        room.setLeft(std::max(room.left(), upTo(-stamp.llx, points.width())));
        room.setRight(std::max(room.right(), upTo(stamp.urx - points.width(), points.width())));
        room.setBottom(std::max(room.bottom(), upTo(-stamp.lly, points.height())));
        room.setTop(std::max(room.top(), upTo(stamp.ury - points.height(), points.height())));
    }
    const double scale = std::min(size.width() / (points.width() + room.left() + room.right()),
                                  size.height() / (points.height() + room.top() + room.bottom()));
    const QSize page_pixels(qRound(points.width() * scale), qRound(points.height() * scale));
    const QMargins margins(qRound(room.left() * scale), qRound(room.top() * scale),
                           qRound(room.right() * scale), qRound(room.bottom() * scale));
    if (page_pixels.isEmpty()) return false;
    const double x_dpi = 72.0 * page_pixels.width() / points.width();
    const double y_dpi = 72.0 * page_pixels.height() / points.height();
    const QImage rendered = page->renderToImage(
        x_dpi, y_dpi, 0, 0, page_pixels.width(), page_pixels.height(), Poppler::Page::Rotate0,
        nullptr, nullptr, renderAbandoned,
        QVariant::fromValue(static_cast<void*>(const_cast<std::function<bool()>*>(&abandoned))));
    if (rendered.isNull() || abandoned()) return false;

    QImage canvas(page_pixels.grownBy(margins), QImage::Format_RGB32);
    canvas.fill(kBackground);
    const QRect page_area(QPoint(margins.left(), margins.top()), page_pixels);
    // A point of the copy's page, in points from its lower-left corner, on the canvas.
    const auto at = [&](double x, double y) {
        return QPointF(margins.left() + x * x_dpi / 72,
                       margins.top() + (points.height() - y) * y_dpi / 72);
    };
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
    if (cutsOff(preview, points))
        result.message = "斜線の部分は A4 のページの外にあり、コピーでは切り取られます.";
    return true;
}

// Page numbers through the folder count every file, as the run does, through the cache; a newer
// request stops the counting. Nothing else needs the counts.
PageCounter bundlePageCounter(const fs::path& folder, const PreviewRequest& request,
                              const std::function<bool()>& abandoned, PageCountCache& page_counts) {
    if (!request.form.options.pages_through) return {};
    return [&folder, &abandoned, &page_counts](const std::string& name) {
        if (abandoned()) throw RunStopped();
        return page_counts.count((folder / name).native());
    };
}

// A file of a bundle as the list shows it: "a2.pdf：「添付資料-2」、ページ番号 3～5", with the
// numbers only where they run through the folder; a file whose name gives no number says so.
QString bundleEntry(const RunFile& file, StampMode mode) {
    QStringList stamps;
    if (file.missing_number)
        stamps << (file.missing_number->starts_with_date ? "文字列なし (名前が日付で始まります)"
                                                         : "文字列なし (名前に番号がありません)");
    else if (mode != StampMode::PageNumbers)
        stamps << labelText(file.settings.insert_text);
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
                      ? first + " は"
                      : QString("%1 など %2 件は").arg(first, QString::number(copies.size()))) +
                     "ほかの PDF のコピーの名前のため、番号を付けるファイルから外します.";
    }
    return notes;
}

// A cell of the list: a tab or a line break in a name would start another cell or row.
QString cell(QString text) {
    for (QChar& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// The run's files as rows for a spreadsheet or an exhibit list: label, name, pages, and the
// page numbers taken when they run on through the folder ("3～5", "6").
QString listRows(const std::vector<RunFile>& files, StampMode mode,
                 const std::function<long long(const RunFile&)>& pages) {
    QString tsv;
    for (const RunFile& file : files) {
        const long long N = pages(file);
        QStringList row;
        row << (mode == StampMode::PageNumbers || file.missing_number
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

PreviewResult& failure(PreviewResult& result, const QString& message) {
    result.message = message;
    result.failed = true;
    return result;
}

}  // namespace

const PageSurvey& PageCountCache::survey(const std::string& input_file, bool sizes) {
    struct stat st {};
    if (stat(input_file.c_str(), &st) != 0)  // fails as a run does
        return uncached_ = surveySource(input_file, sizes);
    const std::array<long long, 5> identity{
        static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
        static_cast<long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    auto at = counted_.find(input_file);
    if (at == counted_.end() || at->second.identity != identity || (sizes && !at->second.sizes))
        at = counted_
                 .insert_or_assign(input_file,
                                   Counted{identity, sizes, surveySource(input_file, sizes)})
                 .first;
    return at->second.survey;
}

void PageCountCache::keepFor(const std::string& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    counted_.clear();
}

PreviewResult renderPreview(const PreviewRequest& request, const std::function<bool()>& abandoned,
                            PageCountCache& page_counts) {
    PreviewResult result;
    result.id = request.id;
    const fs::path folder = QFile::encodeName(request.folder).toStdString();
    std::vector<std::string> names;
    try {
        names = pdfNamesIn(folder);
    } catch (const CopyError& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    const auto copies = earlierCopies(names);
    names = runOrder(std::move(names), request.form.options);
    for (const auto& name : names) {
        result.files.append(QByteArray::fromStdString(name));
        result.file_texts.append(QFile::decodeName(result.files.back()));
    }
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
    // As a run would refuse to start: a label its font cannot draw, or a font file missing.
    try {
        readyStampFonts(settings, *mode);
    } catch (const ConversionError& e) {
        result.settings_convert = false;
        return failure(result, QString::fromStdString(e.what()));
    } catch (const CopyError& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    if (names.empty()) {
        result.message = kNoPdfText;
        return result;
    }
    if (abandoned()) return result;

    // A bundle's files are counted, so the list shows the numbers each one takes.
    std::vector<RunFile> files;
    page_counts.keepFor(folder.native());
    try {
        files = filesOfRun(names, settings, *mode,
                           bundlePageCounter(folder, request, abandoned, page_counts));
    } catch (const RunStopped&) {
        return result;
    } catch (const std::exception& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    if (isBundle(settings.options))
        for (qsizetype i = 0; i < result.files.size(); ++i)
            result.file_texts[i] = bundleEntry(files[i], *mode);
    const RunFile& chosen = files[result.files.indexOf(result.file)];
    if (request.list) {
        try {
            result.list_tsv = listRows(files, *mode, [&](const RunFile& file) {
                if (abandoned()) throw RunStopped();
                return file.N ? *file.N : page_counts.count((folder / file.name).native());
            });
        } catch (const RunStopped&) {
            return result;
        } catch (const std::exception& e) {
            return failure(result, QString::fromStdString(e.what()));
        }
    }

    // The stamps are measured on every copy as the run measures them before it writes any; a file
    // that cannot be read is left to fail at its turn.
    QString off_page;
    for (const RunFile& file : files) {
        std::optional<PageSurvey> survey;
        const SurveyNeed need = surveyNeeded(file.settings, *mode);
        if (need != SurveyNeed::Nothing) {
            if (abandoned()) return result;
            try {
                survey = page_counts.survey((folder / file.name).native(),
                                            need == SurveyNeed::PageSizes);
            } catch (const std::exception&) {
                continue;
            }
        }
        if (off_page.isEmpty())
            if (auto message = stampOffPage(file, *mode, survey))
                // The file shown goes without saying.
                off_page = (&file == &chosen ? QString() : decodedName(file.name) + ": ") +
                           QString::fromStdString(*message);
    }

    PagePreview preview;
    try {
        preview = stampedPagePreview((folder / chosen.name).native(), request.page_index,
                                     chosen.settings, *mode);
    } catch (const std::exception& e) {
        return failure(result, QString::fromStdString(e.what()));
    }
    result.page_index = preview.page_index;
    result.N = preview.N;
    std::vector<PlacedStamp> stamps_off;
    if (preview.N > 0) {
        const PageSize page = preview.page_size;
        for (auto& stamp :
             stampsOnPage(chosen.settings, *mode, preview.page_index, preview.N, page))
            if (leavesPage(overhangOf(stamp, page))) stamps_off.push_back(std::move(stamp));
    }
    if (!drawPreview(preview, stamps_off, request.size, abandoned, result) && !abandoned())
        return failure(result, "このページのプレビューを描けません.");
    QStringList notes = bundleNotes(settings, copies);
    if (chosen.missing_number)
        notes << QString(chosen.missing_number->starts_with_date
                             ? "%1 は名前が日付で始まるため番号とみなさず、文字列を入れません."
                             : "%1 は名前の始めに番号がないため、文字列を入れません.")
                     .arg(decodedName(chosen.name));
    if (const auto source = copies.find(result.file.toStdString()); source != copies.end())
        notes << QString(
                     "%1 は %2 のコピーの名前です. 実行するとこのファイルにもスタンプが押されます.")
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
        const PreviewResult result = renderPreview(
            request, [this] { return overtaken(); }, page_counts_);
        if (!overtaken()) emit rendered(result);
    }
}

}  // namespace morvane
