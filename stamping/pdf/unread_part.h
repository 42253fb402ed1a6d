// What of a source a copy cannot show.
#pragma once

#include <string>

namespace morvane {

// A part of the source that a copy cannot show, because qpdf could not read it.
struct UnreadPart {
    long long page = -1;  // the source page, from 0; -1 for the list of pages itself
    std::string detail;   // the object and qpdf's account of it: "object 5 0: ..."
};

}  // namespace morvane
