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
#include <QThread>
#include <QWaitCondition>
#include <functional>
#include <optional>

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
    QByteArray file;          // the one shown
    long long page_index = 0;
    long long N = 0;
    QImage image;         // the copy's page on a margin showing what it cuts off; null if none
    QRect page_area;      // where the copy's page lies in image
    QString message;      // why there is no image, or what to know about the one there is
    bool failed = false;  // message is a failure, not a note
    bool settings_convert = true;  // false: message names the field that does not convert
};

// Everything a preview needs, read and drawn on the calling thread. abandoned is asked between
// steps and during drawing; once it says true the result no longer matters.
PreviewResult renderPreview(const PreviewRequest& request, const std::function<bool()>& abandoned);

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

    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<PreviewRequest> waiting_;
    bool quit_ = false;
};

}  // namespace morvane
