// What of a source a copy cannot show.
#pragma once

#include <string>

namespace morvane {

// The parts of a source that belong to no one page.
enum class DocumentPart { PageList, Layers, Outline, Information, PageLabels };

// A part of the source that a copy cannot show, because qpdf could not read it or because it is
// not what readers can use.
struct UnreadPart {
    long long page = -1;  // the source page, from 0; -1 for a part of the whole document
    std::string detail;   // the object and qpdf's account of it: "object 5 0: ..."
    DocumentPart part = DocumentPart::PageList;  // which, where page is -1
};

}  // namespace morvane
