#include "app/run_thread.h"

#include <QFile>
#include <iostream>

namespace morvane {

namespace {

// What the status area says of pages the A4 page cut off, after the run's outcome.
const char* const kCutOffNote = "%1: %2 ページが A4 に収まらず、はみ出した部分が切り取られました.";
const char* const kKeepSizeHint =
    "元の大きさで作るには、パネルの「元のページの大きさを保つ」を選んでください.";

// Passes the run's news on as the thread's signals and answers its question about stopping.
class ThreadProgress : public RunProgress {
  public:
    ThreadProgress(RunThread& thread, const std::atomic<bool>& stop)
        : thread_(thread), stop_(stop) {}
    void fileStarted(int i, int n, const std::string& name) override {
        files = n;
        // Names come from the file system as bytes, not necessarily UTF-8.
        file_ = QFile::decodeName(QByteArray::fromStdString(name));
        emit thread_.fileStarted(i, n, file_);
    }
    void pagesCutOff(long long pages, long long /*N*/) override {
        if (notes.isEmpty()) notes << kKeepSizeHint;
        notes.insert(notes.size() - 1, QString(kCutOffNote).arg(file_).arg(pages));
    }
    void pagesWritten(long long j, long long N) override { emit thread_.pagesWritten(j, N); }
    bool stopRequested() override { return stop_.load(); }

    int files = 0;  // names that qualified; a run that returns has copied every one
    QStringList notes;

  private:
    RunThread& thread_;
    QString file_;
    const std::atomic<bool>& stop_;
};

// A failure is one line on standard error even when a file name holds a line break.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

RunOutcome ended(RunOutcome::Kind kind, int copies = 0, const QString& failure = {}) {
    return {kind, copies, failure, {}};
}

RunOutcome failed(const std::string& reason) {
    const std::string line = "エラー: " + oneLine(reason);
    std::cerr << line << std::endl;
    return ended(RunOutcome::Kind::Failed, 0, QString::fromStdString(line));
}

}  // namespace

RunThread::RunThread(RunHandler handler, QObject* parent)
    : QThread(parent), handler_(std::move(handler)) {
    // Queued from the run's thread, so the outcome is read only after the run has written it.
    connect(this, &QThread::finished, this, [this] {
        busy_ = false;
        emit runEnded(outcome_);
    });
}

RunThread::~RunThread() {
    requestStop();
    wait();
}

bool RunThread::startRun(const FormValues& form) {
    if (busy_) return false;
    busy_ = true;
    form_ = form;
    stop_ = false;
    start();
    return true;
}

void RunThread::requestStop() { stop_ = true; }

// The one place a run's failure is caught: nothing may cross to the GUI thread as an exception.
void RunThread::run() {
    ThreadProgress progress(*this, stop_);
    try {
        handler_(form_, progress);
        if (!stampModeFor(form_.Val1, form_.Val2))
            outcome_ = ended(RunOutcome::Kind::NothingToDo);
        else if (progress.files == 0)
            outcome_ = ended(RunOutcome::Kind::NoPdf);
        else
            outcome_ = ended(RunOutcome::Kind::Stamped, progress.files);
    } catch (const RunStopped& e) {
        std::cerr << e.what() << std::endl;
        outcome_ = ended(RunOutcome::Kind::Stopped);
    } catch (const std::exception& e) {
        outcome_ = failed(e.what());
    } catch (...) {
        outcome_ = failed("不明な失敗");
    }
    outcome_.notes = progress.notes;
}

}  // namespace morvane
