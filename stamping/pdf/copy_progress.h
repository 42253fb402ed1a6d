// How far the writing of a copy has come, and where it asks whether to go on. The writer calls
// these on the thread it works on.
#pragma once

#include <stdexcept>

namespace morvane {

struct CopyProgress {
    virtual ~CopyProgress() = default;
    // About j of the copy's N pages are written.
    virtual void pagesWritten(long long /*j*/, long long /*N*/) {}
    // Asked between steps of a copy; true abandons the copy in progress.
    virtual bool stopRequested() { return false; }
};

// A copy abandoned because its caller asked it to stop; not a failure of any file.
struct CopyStopped : std::runtime_error {
    CopyStopped() : std::runtime_error("中止しました.") {}
};

}  // namespace morvane
