// A run off the GUI thread: one at a time, its progress and its end passed to the window as
// signals, and a stop asked for by a flag that the run checks at its safe points.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include "stamping/run.h"
#include "stamping/run_progress.h"
#include "stamping/run_settings.h"

namespace morvane {

// Performs one run; called on the run's own thread.
using RunHandler = std::function<void(const FormValues&, RunProgress&)>;
// Takes up what is left of a run (runRest); called on the run's own thread.
using RestHandler = std::function<void(const FormValues&, const RunRest&, RunProgress&)>;

// How a run ended, as the window tells it.
struct RunOutcome {
    enum class Kind { Stamped, NoPdf, NothingToDo, Failed, Stopped };
    Kind kind = Kind::Stamped;
    int copies = 0;  // the copies put in place, however the run ended
    // Failed, in parts: the name of the file the run stopped at (as listed), or of the one it
    // could not count before the first copy, empty when the failure is of no file; why, in the
    // run's words; and the reader's or the system's own account of it, when there is one.
    QString failed_file;
    QString reason;
    QString detail;
    // Of the copies, those that lost part of their source: what could not be read of it, or
    // what the copy's A4 page cut off.
    int incomplete = 0;
    // Under the outcome, for each copy that could not show all it read of its source, in order:
    // the warnings the run printed, one for each kind of loss, and qpdf's account of the first.
    struct ReadInPart {
        QStringList lines;
        QString detail;
    };
    QList<ReadInPart> read_in_part;
    // Further lines that belong under the outcome, in order: pages the copy's page cut off,
    // copies made without their label or past an e-filing limit, and the numbers the copies made
    // have taken.
    QStringList notes;
    // Failed or Stopped once the run had planned its files: those it had not copied, as listed,
    // the one it failed at not among them; and what 残りを続ける takes up, with the run's
    // settings, when any is left.
    QStringList left;
    std::optional<RunRest> rest;
    FormValues form;
};

class RunThread : public QThread {
    Q_OBJECT
  public:
    // Without a rest handler, a run is taken up by mainRest.
    RunThread(RunHandler handler, QObject* parent, RestHandler rest_handler = {});
    // A run still working is asked to stop and waited for, so its copy in progress is removed.
    ~RunThread() override;

    // Starts a run with this snapshot unless one is working; says whether it started. With rest,
    // the run takes up what an earlier one left, with that one's settings.
    bool startRun(const FormValues& form, std::optional<RunRest> rest = std::nullopt);
    // Returns at once; the run ends at its next safe point.
    void requestStop();

    // Called on the run's thread: the newest of the run's progress, passed on as the signals
    // below.
    void postStarted(int i, int n, const QString& name);
    void postRead(int percent);
    void postWritten(qint64 j, qint64 N);

  signals:
    // Emitted on the GUI thread, some twenty times a second while a run works: the file started
    // since the last emission, if any, then the newest of its progress.
    void fileStarted(int i, int n, const QString& name);
    void sourceRead(int percent);
    void pagesWritten(qint64 j, qint64 N);
    // Emitted on the GUI thread once the run's thread has finished.
    void runEnded(const morvane::RunOutcome& outcome);

  protected:
    void run() override;

  private:
    // What the run has reported and the window not yet been told: the file started, and the
    // newest step of its reading (a percent) or writing (pages written of N).
    struct News {
        std::optional<std::tuple<int, int, QString>> started;
        std::variant<std::monostate, int, std::pair<qint64, qint64>> step;
    };
    void deliver();

    RunHandler handler_;
    RestHandler rest_handler_;
    std::mutex news_mutex_;
    News news_;                    // guarded by news_mutex_
    QTimer* delivery_;             // while a run works, delivers its news
    FormValues form_;              // set before the thread starts
    std::optional<RunRest> rest_;  // likewise, for a run taken up again
    RunOutcome outcome_;           // set by the run, read once its thread has finished
    std::atomic<bool> stop_{false};
    bool busy_ = false;  // GUI thread only: from the start until runEnded
};

}  // namespace morvane
