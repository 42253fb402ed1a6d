// Drawing the preview of a folder's stamped copy, and the thread that does it away from the
// window: the newest request replaces any that waits, and a render overtaken by a newer request
// is abandoned.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "stamping/run_settings.h"

namespace morvane {

struct PreviewRequest {
    int id = 0;
    FormValues form;
    QString folder;
    QByteArray file;  // the chosen PDF's name as listed; the first PDF when empty or gone
    long long page_index = 0;
    QSize size;  // of the image, in device pixels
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
    QImage image;         // the copy's page on a margin showing what it cuts off; null if none
    QRect page_area;      // where the copy's page lies in image
    QString message;      // why there is no image, or what to know about the one there is
    bool failed = false;  // message is a failure, not a note
    bool settings_convert = true;  // false: message names the field that does not convert
};

// The page counts of a folder's files, kept from one preview to the next while a file stays as
// it was: a bundle's file list would otherwise read every file again at each key typed.
class PageCountCache {
  public:
    long long count(const std::string& input_file);
    // Counts are kept for one folder: another drops those of the folder before.
    void keepFor(const std::string& folder);

  private:
    std::string folder_;
    struct Counted {
        std::array<long long, 5> identity;  // device, inode, size, time modified (s, ns)
        long long N;
    };
    std::map<std::string, Counted> counted_;
};

// Everything a preview needs, read and drawn on the calling thread. abandoned is asked between
// steps and during drawing; once it says true the result no longer matters.
PreviewResult renderPreview(const PreviewRequest& request, const std::function<bool()>& abandoned,
                            PageCountCache& page_counts);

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
    bool overtaken();

    PageCountCache page_counts_;  // the render thread's alone
    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<PreviewRequest> waiting_;
    bool quit_ = false;
};

}  // namespace morvane
