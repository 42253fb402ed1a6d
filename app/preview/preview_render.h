// Drawing the preview of a folder's stamped copy, and the thread that does it away from the
// window: the newest request replaces any that waits, and a render overtaken by a newer request
// is abandoned, but for the reading of a page that the newer request wants too.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "stamping/copy/page_preview.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/platform/files.h"
#include "stamping/run_settings.h"

namespace morvane {

struct PreviewRequest {
    int id = 0;
    FormValues form;
    QString folder;
    QByteArray file;  // the chosen PDF's name as listed; the first PDF when empty or gone
    long long page_index = 0;
    QSize size;         // of the image, in device pixels, where the page is fitted into it
    double zoom = 0;    // or, when set, device pixels per point: the page at a scale of its own
    bool list = false;  // also the list of the run's files, as list_tsv

    // other asks for the same page of the same copy, perhaps drawn at another size.
    bool samePage(const PreviewRequest& other) const {
        return form == other.form && folder == other.folder && file == other.file &&
               page_index == other.page_index;
    }
};

struct PreviewResult {
    int id = 0;
    QList<QByteArray> files;  // the folder's PDFs, in the order a run takes them
    // How the file list shows each of files: its name, and in a bundle the label its copy bears
    // and the page numbers it takes.
    QStringList file_texts;
    QByteArray file;  // the one shown
    long long page_index = 0;
    long long N = 0;
    QImage image;         // the copy's page on a ground showing what it cuts off; null if none
    QRect page_area;      // where the copy's page lies in image
    QSizeF page_points;   // the copy's page in points
    QString message;      // why there is no image, or what to know about the one there is
    bool failed = false;  // message is a failure, not a note
    bool settings_convert = true;  // false: message names the field that does not convert
    // When asked for: one tab-separated row per file a run takes, in its order: the label its copy
    // bears, its name, its page count, and the page numbers it takes when they run on through
    // the folder. Empty when there is no list to give.
    QString list_tsv;
};

// The page counts of a folder's files, and their pages' sizes where asked for, kept from one
// preview to the next while a file stays as it was: a bundle's file list would otherwise read
// every file again at each key typed.
class PageCountCache {
  public:
    long long count(const std::string& input_file) { return survey(input_file, false).N; }
    const PageSurvey& survey(const std::string& input_file, bool sizes);
    // Counts are kept for one folder: another drops those of the folder before.
    void keepFor(const std::string& folder);

  private:
    std::string folder_;
    struct Counted {
        FileIdentity identity;
        bool sizes;
        PageSurvey survey;
    };
    std::map<std::string, Counted> counted_;
    PageSurvey uncached_;  // of a file that cannot be looked at, as read a moment ago
};

// The page last made, kept while its file stays as it was: drawing it at another size, or at
// 100 %, or after the folder changed elsewhere, reads nothing again.
struct MadePage {
    std::string input_file;
    FileIdentity identity;
    long long page_index = 0;  // as asked for
    RunSettings settings;
    StampMode mode = StampMode::PageNumbers;
    PagePreview page;
};

// What the render thread keeps from one preview to the next.
struct PreviewMemory {
    PageCountCache page_counts;
    std::optional<MadePage> last_page;
};

// Everything a preview needs, read and drawn on the calling thread. Once read_abandoned says
// true, reading stops and the result no longer matters; draw_abandoned is asked while drawing.
PreviewResult renderPreview(const PreviewRequest& request,
                            const std::function<bool()>& read_abandoned,
                            const std::function<bool()>& draw_abandoned, PreviewMemory& memory);

class PreviewRenderer : public QThread {
    Q_OBJECT

  public:
    explicit PreviewRenderer(QObject* parent = nullptr);
    ~PreviewRenderer() override;

    // Returns at once; the result arrives through rendered(), unless a newer request overtakes it.
    void render(const PreviewRequest& request);

  signals:
    void rendered(const morvane::PreviewResult& result);

  protected:
    void run() override;

  private:
    // A newer request waits, or the renderer is going; reading goes on for a newer request of
    // the same page, which then finds it read.
    bool overtaken(const PreviewRequest& current, bool reading);

    PreviewMemory memory_;  // the render thread's alone
    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<PreviewRequest> waiting_;
    bool quit_ = false;
};

}  // namespace morvane
