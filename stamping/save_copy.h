// Saving a finished copy: put in place only when complete.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace morvane {

// Has `write` write the copy to a temporary file beside output_file, and renames that over
// output_file only once complete, so a failure never leaves a partial copy and never harms an
// existing file. Whatever `write` throws goes up unchanged, leaving nothing behind; a file that
// cannot be written throws CopyError.
void saveIntoPlace(const std::string& output_file, const std::function<void(FILE*)>& write);

}  // namespace morvane
