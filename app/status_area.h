// The line below 実行: the folder a run will stamp, how far a run has come, and how it ended.
// Its widgets sit in a row whose right end can take more (the preview's toggle).
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include "app/run_thread.h"

namespace morvane {

// Text that never grows its place: a caption followed by a name elided in the middle, on one
// line; or a message that, a little too wide for one line, is set a little smaller on it, and,
// much too wide, smaller on two lines and elided at the end of the second. The whole name or
// message is the tool tip.
class StatusText : public QWidget {
  public:
    using QWidget::QWidget;
    void setElided(const QString& caption, const QString& name);
    void setMessage(const QString& message);
    QString text() const { return caption_ + whole_; }
    // The lines as they are drawn, in the font they are drawn in.
    QStringList shownLines(QFont* font = nullptr) const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString caption_;
    QString whole_;
    bool message_ = false;
};

class StatusArea : public QWidget {
  public:
    StatusArea(const QString& folder, QWidget* parent);
    void showIdle();
    void showRunStarted();
    void showFileStarted(int i, int n, const QString& name);
    void showPagesWritten(qint64 j, qint64 N);
    void showOutcome(const RunOutcome& outcome);
    // Puts widget at the right end of the row, after everything the run shows.
    void addAtRowEnd(QWidget* widget);

  private:
    enum class Tone { Quiet, Plain, Failure };  // idle, news, a failure
    void showMessage(const QString& message, Tone tone);
    void setTone(Tone tone);

    QString folder_;
    StatusText* text_;
    QLabel* open_folder_;
    QProgressBar* bar_;
};

}  // namespace morvane
