// What a run reports while it works, and where it asks whether to go on. The run calls these on
// the thread it works on; a caller on another thread passes the news on in its own way.
#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

struct RunProgress {
    virtual ~RunProgress() = default;
    // Before the reading line of the i-th (from 1) of the n names that qualify.
    virtual void fileStarted(int /*i*/, int /*n*/, const std::string& /*name*/) {}
    // About j of the current file's N pages are written.
    virtual void pagesWritten(long long /*j*/, long long /*N*/) {}
    // Asked between steps of a copy; true abandons the copy in progress and ends the run.
    virtual bool stopRequested() { return false; }
};

// A run ended because its caller asked it to stop; not a failure of any file.
struct RunStopped : std::runtime_error {
    RunStopped() : std::runtime_error("中止しました.") {}
};

}  // namespace morvane
