#include "app/run_thread.h"

#include <QFile>
#include <iostream>
#include <optional>

namespace morvane {

namespace {

// Passes the run's news on as the thread's signals and answers its question about stopping.
class ThreadProgress : public RunProgress {
  public:
    ThreadProgress(RunThread& thread, const std::atomic<bool>& stop)
        : thread_(thread), stop_(stop) {}
    void fileStarted(int i, int n, const std::string& name) override {
        files = n;
        // Names come from the file system as bytes, not necessarily UTF-8.
        emit thread_.fileStarted(i, n, QFile::decodeName(QByteArray::fromStdString(name)));
    }
    void pagesWritten(long long j, long long N) override { emit thread_.pagesWritten(j, N); }
    void copySaved(const RunFile& file) override {
        if (!first_saved) first_saved = file;
        last_saved = file;
        ++saved;
    }
    bool stopRequested() override { return stop_.load(); }
    // The run has printed the line; the window shows it under the outcome.
    void readInPart(const std::string& line) override {
        read_in_part << QString::fromStdString(line);
    }

    int files = 0;  // names that qualified; a run that returns has copied every one
    int saved = 0;
    std::optional<RunFile> first_saved, last_saved;
    QStringList read_in_part;  // the warnings of the copies made so far

  private:
    RunThread& thread_;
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

// A bundle that ends early has given some of its numbers away: which, so that the user can go
// on from there.
QStringList numbersTaken(const FormValues& form, const ThreadProgress& progress) {
    const bool labels = form.options.count_label && form.Val1;
    const bool pages = form.options.pages_through && form.Val2;
    if (!labels && !pages) return {};
    if (progress.saved == 0) return {"番号を付けたコピーはまだありません."};
    const RunFile &first = *progress.first_saved, &last = *progress.last_saved;
    QStringList taken;
    const auto label = [](const RunFile& file) {
        return "「" + QString::fromStdString(file.settings.insert_text) + "」";
    };
    if (labels)
        taken << (first.settings.insert_text == last.settings.insert_text
                      ? label(first)
                      : label(first) + "～" + label(last));
    if (pages) {
        const std::string numbers = numbersTaken(first, last);
        taken << (numbers.empty() ? QString("ページなし")
                                  : QString::fromStdString(numbers) + " ページ");
    }
    return {QString("作成済みのコピー %1 件の番号：%2.").arg(progress.saved).arg(taken.join("、"))};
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
        outcome_.notes = numbersTaken(form_, progress);
    } catch (const std::exception& e) {
        outcome_ = failed(e.what());
        outcome_.notes = numbersTaken(form_, progress);
    } catch (...) {
        outcome_ = failed("不明な失敗");
        outcome_.notes = numbersTaken(form_, progress);
    }
    // Copies made before a failure or a stop keep their warnings.
    outcome_.notes = progress.read_in_part + outcome_.notes;
}

}  // namespace morvane
