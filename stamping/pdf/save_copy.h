// Saving a finished copy: put in place only when complete.
#pragma once

#include <cstdio>
#include <functional>
#include <set>
#include <string>

namespace morvane {

// What the copy is written into before it takes its name. An unnamed file in the output's
// folder vanishes with the process that writes it, however that process ends. Where the file
// system has no unnamed files the copy goes to a named one, locked while it is written, and
// the next save in that folder removes whatever a killed process left. Named is asked for
// only by tests, to reach that path on any file system.
enum class Temporary { Unnamed, Named };

// The folders a run has cleared of what killed saves left there. A save clears its folder only
// where leftovers can be (see saveIntoPlace); once a folder has been cleared, the run's later
// saves there do not list it again, which made a batch quadratic where listing is slow (vfat,
// network shares).
class TemporarySweep {
  public:
    void removeStaleIn(const std::string& folder);

  private:
    std::set<std::string> swept_;
};

// Has `write` write the copy to a temporary file in output_file's folder, and puts it in place of
// output_file only once complete, so a failure never leaves a partial copy and never harms an
// existing file. What `write` throws (CopyStopped, when its caller asks it to stop) goes up
// unchanged, leaving nothing behind; a copy that cannot be written or named throws CopyError.
// Without a sweep, the save clears its folder every time.
void saveIntoPlace(const std::string& output_file, const std::function<void(FILE*)>& write,
                   Temporary first_choice = Temporary::Unnamed, TemporarySweep* sweep = nullptr);

}  // namespace morvane
