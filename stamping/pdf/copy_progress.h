// How far the writing of a copy has come, and where it asks whether to go on. The writer calls
// these on the thread it works on.
#pragma once

#include <stdexcept>

#include "stamping/messages.h"
#include "stamping/pdf/unread_part.h"

namespace morvane {

// A source object that the copy reaches and cannot hold as the source meant it.
struct SourceGap {
    long long page;          // the source page whose form first reaches it, from 0; -1: none
    int object, generation;  // the source object; the page's own for its own dictionary
    bool keys_lost;  // false: the object is null; true: a dictionary of it has keys qpdf could
                     // not read, which it holds under made-up names
    DocumentPart part = DocumentPart::PageList;  // what reaches it, where no page does
};

struct CopyProgress {
    virtual ~CopyProgress() = default;
    // About j of the copy's N pages are written.
    virtual void pagesWritten(long long /*j*/, long long /*N*/) {}
    // Asked between steps of a copy; true abandons the copy in progress.
    virtual bool stopRequested() { return false; }
    // Once for each source object the copy holds as null or with lost keys, as it is written.
    virtual void gapWritten(const SourceGap& /*gap*/) {}
};

// A copy abandoned because its caller asked it to stop; not a failure of any file.
struct CopyStopped : std::runtime_error {
    CopyStopped() : std::runtime_error(kStopped) {}
};

}  // namespace morvane
