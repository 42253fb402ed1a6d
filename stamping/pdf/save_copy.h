// Saving a finished copy: put in place only when complete.
#pragma once

#include <functional>
#include <string>

#include "stamping/platform/atomic_save.h"

namespace morvane {

// Has `write` write the copy to a temporary file in output_file's folder, through an output that
// stops at its first failure, and puts it in place of output_file only once complete, as
// atomicSave does, so a failure never leaves a partial copy and never harms an existing file.
// What `write` throws (CopyStopped, when its caller asks it to stop) goes up unchanged, leaving
// nothing behind; a copy that cannot be written or named throws CopyError, the system's account
// of why after the run's words, which for a disk without room are that and the folder. Without a
// sweep, the save clears its folder every time.
void saveIntoPlace(const std::string& output_file,
                   const std::function<void(const SaveOutput&)>& write,
                   Temporary first_choice = Temporary::Unnamed, TemporarySweep* sweep = nullptr);

}  // namespace morvane
