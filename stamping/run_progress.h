// What a run reports while it works, and where it asks whether to go on. The run calls these on
// the thread it works on; a caller on another thread passes the news on in its own way.
#pragma once

#include <string>

#include "stamping/bundle.h"
#include "stamping/pdf/copy_progress.h"

namespace morvane {

// Besides the pages of each copy (CopyProgress), the file a run has reached, and what its copy
// could not hold.
struct RunProgress : CopyProgress {
    // Before the reading line of the i-th (from 1) of the n names that qualify.
    virtual void fileStarted(int /*i*/, int /*n*/, const std::string& /*name*/) {}
    // After the copy of the file started last is saved, once for each part of its source that it
    // cannot show: the warning line the run prints on standard error.
    virtual void readInPart(const std::string& /*line*/) {}
    // After the copy of the file started last is saved, once for each other warning the run
    // prints on standard error about it: a copy made without its label, an e-filing limit passed.
    virtual void warned(const std::string& /*line*/) {}
    // While the source is read, before its copy's pages are written: about percent of the
    // reading is done (the page tree, then the pages made ready for the copy).
    virtual void sourceRead(int /*percent*/) {}
    // After the line that announces the copy of the i-th name: that copy is in place, with the
    // label it bears and the page numbers it took.
    virtual void fileCopied(int /*i*/, const RunFile& /*file*/) {}
    // Once the file's copy is saved: of its N pages, `pages` showed more than the copy's A4 page
    // holds, and lost what lies beyond it.
    virtual void pagesCutOff(long long /*pages*/, long long /*N*/) {}
};

// A run ended because its caller asked it to stop: the copy it was making was abandoned.
using RunStopped = CopyStopped;

}  // namespace morvane
