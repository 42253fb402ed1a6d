// The check the fuzzer makes of every copy it gets, shared with the suite that replays its
// findings: a copy must read back as a copy of its source.
#pragma once

#include <string>

namespace morvane::testing {

// What is wrong with copy as a stamped copy of source, or nothing: qpdf must open it, walk its
// pages and read every object without a warning, and its pages must be those qpdf's walk finds in
// the source, less the items of the page tree that are no page at all (numbers or stray words
// where a reference was damaged). Where the source's tree yields no page that can be read, the
// copy may hold the page objects the source holds instead (or one blank page, when there are
// none); where qpdf cannot read the source at all, any count will do.
std::string copyReadsBack(const std::string& source, const std::string& copy);

}  // namespace morvane::testing
