// Below 実行: a line that names the folder and says what a run there will do (counted again as
// the folder changes while no run works), or how far a run has come; during a run a bar and
// 中止; after it, the outcome, for which the area asks the window for more height, and which
// scrolls where the screen has no more.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>
#include <optional>
#include <utility>

#include "app/run_thread.h"
#include "stamping/run.h"
#include "stamping/run_settings.h"

class QFileSystemWatcher;
class QTimer;

namespace morvane {

// One line that never grows its place: a prefix, a name elided in the middle (so a file keeps
// its start and its ".pdf") and a suffix, which are never elided, and a second name after them,
// elided too, which takes half the room left where both are long. The whole is the tool tip.
class StatusText : public QWidget {
  public:
    using QWidget::QWidget;
    void setLine(const QString& prefix, const QString& name, const QString& suffix = {},
                 const QString& second_name = {});
    QString text() const { return prefix_ + name_ + suffix_ + second_name_; }
    // The line as it is drawn.
    QString shownLine() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString prefix_, name_, suffix_, second_name_;
};

class StatusArea : public QWidget {
    Q_OBJECT

  public:
    StatusArea(const QString& folder, QWidget* parent);
    QString folder() const { return folder_; }
    // The folder named and counted from now on; any outcome shown belongs to the one before.
    void setFolder(const QString& folder);
    // The options the next run takes: in a bundle, copies of earlier runs are left out; with an
    // output folder, the copies go there, and the line names it.
    void setOptions(const RunOptions& options);

    void showRunStarted();
    void showStopping();
    void showFileStarted(int i, int n, const QString& name);
    void showSourceRead(int percent);
    void showPagesWritten(qint64 j, qint64 N);
    // The outcome, under a line that counts the folder again for the next run.
    void showOutcome(const RunOutcome& outcome);
    // A line under the outcome: something the window could not do.
    void showProblem(const QString& text);
    // Puts widget at the right end of the first line, after everything the run shows.
    void addAtRowEnd(QWidget* widget);

    // The height that shows everything, at the area's width. Given less, the lines below the
    // first scroll.
    int wantedHeight() const;
    // What the lines below the first say, as plain text.
    QString detailsText() const;

  signals:
    // The area wants wantedHeight(): the window makes room.
    void heightWanted();
    // The folder button was pressed.
    void folderWanted();
    // 中止 was pressed.
    void stopWanted();
    // 残りを続ける was pressed: what the outcome shown left, to be taken up with its settings.
    void restWanted(const morvane::FormValues& form, const morvane::RunRest& rest);
    // The folder changed from outside while no run worked; the line has counted it again.
    void folderChanged();

  private:
    void showIdle();
    void showRest(std::optional<std::pair<FormValues, RunRest>> rest);
    void showDetails();
    void updateDetailsFocus();
    void openFolder();

    QString folder_;
    QToolButton* choose_;
    QToolButton* stop_;
    StatusText* text_;
    QWidget* row_;
    QWidget* progress_;  // the bar and its text beside it
    QProgressBar* bar_;
    QLabel* progress_text_;
    QLabel* details_;
    QPushButton* continue_;        // 残りを続ける, under an outcome that left files to copy
    QScrollArea* scroll_;          // holds the details
    QFileSystemWatcher* watcher_;  // the folder
    QTimer* recount_;
    QString outcome_html_;           // the latest run's, until the next press or folder
    QString scrolled_outcome_html_;  // the outcome the details show, scrolled or not
    QString notice_html_;            // what the folder holds that a user should know before a press
    QString problem_html_;
    bool bundle_ = false;
    // What 残りを続ける takes up: the outcome's, until the next run or folder.
    std::optional<std::pair<FormValues, RunRest>> rest_;
    QString output_folder_;  // where copies go; empty: beside their sources
};

}  // namespace morvane
