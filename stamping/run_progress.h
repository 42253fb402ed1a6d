// What a run reports while it works, and where it asks whether to go on. The run calls these on
// the thread it works on; a caller on another thread passes the news on in its own way.
#pragma once

#include <string>
#include <vector>

#include "stamping/bundle/bundle.h"
#include "stamping/copy/stamping_progress.h"
#include "stamping/run_plan.h"

namespace morvane {

// Besides how far each copy has come (StampingProgress), the file a run has reached, and what its
// copy could not hold.
struct RunProgress : StampingProgress {
    // Once the run has planned its files, before the first is read for its copy: every file in
    // the run's order, those left out without a copy too, and the folder's PDFs as listed.
    virtual void planned(const RunPlan& /*plan*/) {}
    // Before the reading line of the i-th (from 1) of the n names that get a copy.
    virtual void fileStarted(int /*i*/, int /*n*/, const std::string& /*name*/) {}
    // After the copy of the file started last is saved, once if it cannot show all of its source:
    // the warning lines the run prints on standard error, one for each kind of loss, and qpdf's
    // account of the first loss, which the run prints under them.
    virtual void readInPart(const std::vector<std::string>& /*lines*/,
                            const std::string& /*detail*/) {}
    // After the copy of the file started last is saved, once for each other warning the run
    // prints on standard error about it, an e-filing limit passed; and before the first copy,
    // once for each file left out without a copy, and for what a run taken up again passes over.
    virtual void warned(const std::string& /*line*/) {}
    // After the line that announces the copy of the i-th name: that copy is in place, with the
    // label it bears and the page numbers it took.
    virtual void fileCopied(int /*i*/, const RunFile& /*file*/) {}
};

// A run ended because its caller asked it to stop: the copy it was making was abandoned.
using RunStopped = CopyStopped;

}  // namespace morvane
