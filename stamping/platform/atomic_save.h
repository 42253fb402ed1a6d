// A file saved whole or not at all: written to a temporary in its folder, put in place only once
// complete. The system's part of saving a copy; the copy's own messages are stamping/pdf's.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "stamping/platform/files.h"

namespace morvane {

// What the file is written into before it takes its name. An unnamed file in the output's folder
// vanishes with the process that writes it, however that process ends. Where the file system has
// no unnamed files the file goes to a named one, locked while it is written, and the next save in
// that folder removes whatever a killed process left. Named is asked for only by tests, to reach
// that path on any file system.
enum class Temporary { Unnamed, Named };

// The folders a run has cleared of what killed saves left there. A save clears its folder only
// where leftovers can be (see atomicSave); once a folder has been cleared, the run's later
// saves there do not list it again, which made a batch quadratic where listing is slow (vfat,
// network shares).
class TemporarySweep {
  public:
    void removeStaleIn(const std::string& folder);

  private:
    std::set<std::string> swept_;
};

// A save that failed, at the step it names, with the system's account of why.
struct SaveError : SystemError {
    enum class Step {
        CreateTemporary,  // no temporary file could be made in path, the output's folder
        OpenTemporary,    // the temporary could not be opened for writing (path is empty)
        PutInPlace,       // the file could not be written out whole, or given its name, path
    };
    SaveError(Step step, std::string path, const std::string& reason, bool no_space = false)
        : SystemError(reason), step(step), path(std::move(path)), no_space(no_space) {}
    Step step;
    std::string path;
    // The file system had no room left for the file: its disk is full, or the user's quota used.
    bool no_space;
};

// Where a save's bytes go, in order. The first piece that cannot be written throws SaveError, and
// so does every piece after it, none of which is written.
using SaveOutput = std::function<void(std::string_view bytes)>;

// Has `write` write the file to a temporary in output_file's folder, through an output that stops
// at its first failure, and puts it in place of output_file only once complete, so a failure never
// leaves a partial file and never harms an existing one. Where `write` ends in another exception
// after the output failed (a library that took the output's failure for one of its own), the
// output's failure is the one thrown. A link at output_file is replaced, not
// written through; a file that is replaced is synced first, so that even a power cut leaves the
// old file or the new one. What `write` throws goes up unchanged, leaving nothing behind; a file
// that cannot be written or named throws SaveError. Without a sweep, the save clears its folder
// every time.
void atomicSave(const std::string& output_file, const std::function<void(const SaveOutput&)>& write,
                Temporary first_choice = Temporary::Unnamed, TemporarySweep* sweep = nullptr);

}  // namespace morvane
