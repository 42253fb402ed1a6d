// How far one stamped copy has come, and where it asks whether to go on: the reading of its
// source, then the writing of its pages (CopyProgress). Called on the thread the copy is made on.
#pragma once

#include "stamping/pdf/copy_progress.h"

namespace morvane {

struct StampingProgress : CopyProgress {
    // While the source is read, before its copy's pages are written: about percent of the
    // reading is done (the page tree, then the pages made ready for the copy).
    virtual void sourceRead(int /*percent*/) {}
    // Once the file's copy is saved: of its N pages, `pages` showed more than the copy's A4 page
    // holds, and lost what lies beyond it.
    virtual void pagesCutOff(long long /*pages*/, long long /*N*/) {}
};

}  // namespace morvane
