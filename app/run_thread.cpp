#include "app/run_thread.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "app/window_texts.h"
#include "stamping/messages.h"
#include "stamping/pdf/copy_error.h"
#include "stamping/run.h"

namespace morvane {

namespace {

namespace fs = std::filesystem;

// Passes the run's news on as the thread's signals, keeps count of the copies put in place and
// of what they could not hold, and answers the run's question about stopping.
class ThreadProgress : public RunProgress {
  public:
    ThreadProgress(RunThread& thread, const std::atomic<bool>& stop)
        : thread_(thread), stop_(stop) {}
    // What the run will take, kept without the fonts, which are read again for a run taken up.
    void planned(const RunPlan& plan) override {
        files = static_cast<int>(plan.files.size());
        planned_files = plan.files;
        for (RunFile& file : *planned_files) file.settings.fonts = {};
        listed = plan.listed;
    }
    void fileStarted(int i, int n, const std::string& name) override {
        files = std::max(files, n);
        current = name;
        thread_.postStarted(i, n, decodedName(name));
    }
    void pagesCutOff(long long pages, long long /*N*/) override {
        cut_off << QString(kCutOffNote).arg(decodedName(current), QString::number(pages));
        current_incomplete = true;
    }
    void sourceRead(int percent) override { thread_.postRead(percent); }
    void pagesWritten(long long j, long long N) override { thread_.postWritten(j, N); }
    void fileCopied(int, const RunFile& file) override {
        ++copied;
        if (std::exchange(current_incomplete, false)) ++incomplete;
        copied_names.insert(file.name);
        current.clear();
        if (!first_copied) first_copied = file;
        last_copied = file;
    }
    bool stopRequested() override { return stop_.load(); }
    // The run has printed the lines; the window shows them under the outcome.
    void readInPart(const std::vector<std::string>& lines, const std::string& detail) override {
        RunOutcome::ReadInPart told{{}, QString::fromStdString(detail)};
        for (const auto& line : lines) told.lines << QString::fromStdString(line);
        read_in_part << told;
        current_incomplete = true;
    }
    // Likewise for a copy made without its label or past an e-filing limit.
    void warned(const std::string& line) override { warnings << QString::fromStdString(line); }

    int files = 0;  // files the run planned, those left out without a copy too
    std::optional<std::vector<RunFile>> planned_files;  // once it planned them
    std::vector<std::string> listed;                    // the folder's PDFs as it listed them
    std::set<std::string> copied_names;
    int copied = 0;                                    // copies put in place
    int incomplete = 0;                                // of them, those that lost part of a source
    std::optional<RunFile> first_copied, last_copied;  // what they bear
    std::string current;                               // the name whose copy is being made, if any
    bool current_incomplete = false;                   // and whether it has lost anything
    QList<RunOutcome::ReadInPart> read_in_part;        // the warnings of the copies made so far
    QStringList cut_off;                               // their pages the A4 page cut off
    QStringList warnings;                              // and what else the run warned of them

    // The pages the copies made so far cut off, for the lines under the outcome.
    QStringList cutOffNotes() const {
        return cut_off + (cut_off.isEmpty() ? QStringList() : QStringList{kKeepSizeHint});
    }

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

// A bundle that ends early has given some of its numbers away: which, so that the user can go
// on from there.
QStringList numbersNote(const FormValues& form, const ThreadProgress& progress) {
    const bool labels = form.options.count_label && form.Val1;
    const bool pages = form.options.pages_through && form.Val2;
    if (!labels && !pages) return {};
    if (progress.copied == 0) return {kNoNumberedCopiesYet};
    const RunFile &first = *progress.first_copied, &last = *progress.last_copied;
    QStringList taken;
    const auto label = [](const RunFile& file) { return labelText(file.settings.insert_text); };
    if (labels)
        taken << (first.settings.insert_text == last.settings.insert_text
                      ? label(first)
                      : label(first) + "～" + label(last));
    if (pages) {
        const std::string numbers = numbersTaken(first, last);
        taken << pageNumbersText(numbers);
    }
    return {QString(kNumbersOfCopiesMade).arg(QString::number(progress.copied), taken.join("、"))};
}

// The failure in parts: the file the run stopped at, as listed, or else the one it could not
// count before the first copy; the reason in the run's words; then what the reader or the system
// said, which is for whoever looks into the file.
void tellInParts(const CopyError& e, RunOutcome& outcome, const ThreadProgress& progress) {
    const std::string name =
        !progress.current.empty() ? progress.current : fs::path(e.file).filename().native();
    outcome.failed_file = decodedName(name);
    outcome.reason = QString::fromStdString(oneLine(e.reason));
    outcome.detail = QString::fromStdString(oneLine(e.detail));
}

RunOutcome ended(RunOutcome::Kind kind, const ThreadProgress& progress) {
    RunOutcome outcome;
    outcome.kind = kind;
    outcome.copies = progress.copied;
    outcome.incomplete = progress.incomplete;
    return outcome;
}

// After a failure or a stop: the files of the plan the run had not copied, less the one it failed
// at and those left out without a copy, and what taking it up needs. Nothing before the run had
// planned its files: a press on 実行 does all of it again, and nothing was copied.
void tellWhatIsLeft(RunOutcome& outcome, const FormValues& form,
                    const std::optional<RunRest>& taken_up, const ThreadProgress& progress) {
    if (!progress.planned_files) return;
    RunRest rest;
    rest.listed = progress.listed;
    if (taken_up) rest.skipped = taken_up->skipped;
    const bool failed_at_file =
        outcome.kind == RunOutcome::Kind::Failed && !progress.current.empty();
    if (failed_at_file) rest.skipped.push_back(progress.current);
    for (const RunFile& file : *progress.planned_files) {
        if (file.missing_number || progress.copied_names.contains(file.name)) continue;
        if (failed_at_file && file.name == progress.current) continue;
        outcome.left << decodedName(file.name);
        rest.files.push_back(file);
    }
    if (rest.files.empty()) return;
    outcome.rest = std::move(rest);
    outcome.form = form;
}

RunOutcome failed(const CopyError& e, const ThreadProgress& progress) {
    const std::string line = kErrorLinePrefix + oneLine(e.what());
    std::cerr << line << std::endl;
    RunOutcome outcome = ended(RunOutcome::Kind::Failed, progress);
    tellInParts(e, outcome, progress);
    return outcome;
}

}  // namespace

// Progress reaches the window some twenty times a second, the newest always: each step told is a
// wake-up of the GUI thread and a repaint of the window, which on a small machine take their
// time from the run itself, and a folder of small files has thousands of steps.
constexpr int kDeliveryMs = 50;

RunThread::RunThread(RunHandler handler, QObject* parent, RestHandler rest_handler)
    : QThread(parent),
      handler_(std::move(handler)),
      rest_handler_(rest_handler ? std::move(rest_handler) : RestHandler(mainRest)),
      delivery_(new QTimer(this)) {
    delivery_->setInterval(kDeliveryMs);
    connect(delivery_, &QTimer::timeout, this, &RunThread::deliver);
    // Queued from the run's thread, so the outcome is read only after the run has written it.
    connect(this, &QThread::finished, this, [this] {
        // Progress not yet shown would be shown over the outcome.
        delivery_->stop();
        {
            std::lock_guard lock(news_mutex_);
            news_ = {};
        }
        busy_ = false;
        emit runEnded(outcome_);
    });
}

RunThread::~RunThread() {
    requestStop();
    wait();
}

bool RunThread::startRun(const FormValues& form, std::optional<RunRest> rest) {
    if (busy_) return false;
    busy_ = true;
    form_ = form;
    rest_ = std::move(rest);
    stop_ = false;
    start();
    delivery_->start();
    return true;
}

void RunThread::requestStop() { stop_ = true; }

void RunThread::postStarted(int i, int n, const QString& name) {
    std::lock_guard lock(news_mutex_);
    news_ = {std::tuple{i, n, name}, {}};
}

void RunThread::postRead(int percent) {
    std::lock_guard lock(news_mutex_);
    news_.step = percent;
}

void RunThread::postWritten(qint64 j, qint64 N) {
    std::lock_guard lock(news_mutex_);
    news_.step = std::pair{j, N};
}

void RunThread::deliver() {
    News news;
    {
        std::lock_guard lock(news_mutex_);
        news = std::exchange(news_, {});
    }
    if (news.started) {
        const auto& [i, n, name] = *news.started;
        emit fileStarted(i, n, name);
    }
    if (const int* percent = std::get_if<int>(&news.step)) emit sourceRead(*percent);
    if (const auto* written = std::get_if<std::pair<qint64, qint64>>(&news.step))
        emit pagesWritten(written->first, written->second);
}

// The one place a run's failure is caught: nothing may cross to the GUI thread as an exception.
void RunThread::run() {
    ThreadProgress progress(*this, stop_);
    try {
        if (rest_)
            rest_handler_(form_, *rest_, progress);
        else
            handler_(form_, progress);
        if (!stampModeFor(form_.Val1, form_.Val2))
            outcome_ = ended(RunOutcome::Kind::NothingToDo, progress);
        else if (progress.files == 0)
            outcome_ = ended(RunOutcome::Kind::NoPdf, progress);
        else
            outcome_ = ended(RunOutcome::Kind::Stamped, progress);
    } catch (const RunStopped& e) {
        std::cerr << e.what() << std::endl;
        outcome_ = ended(RunOutcome::Kind::Stopped, progress);
    } catch (const CopyError& e) {
        outcome_ = failed(e, progress);
    } catch (const std::exception& e) {
        outcome_ = failed(CopyError(e.what()), progress);
    } catch (...) {
        outcome_ = failed(CopyError(kUnknownFailure), progress);
    }
    // Copies made before a failure or a stop keep their warnings; a bundle cut short says which
    // numbers its copies took.
    outcome_.read_in_part = progress.read_in_part;
    outcome_.notes = progress.cutOffNotes() + progress.warnings;
    if (outcome_.kind == RunOutcome::Kind::Stopped || outcome_.kind == RunOutcome::Kind::Failed) {
        outcome_.notes += numbersNote(form_, progress);
        tellWhatIsLeft(outcome_, form_, rest_, progress);
    }
    rest_.reset();
}

}  // namespace morvane
