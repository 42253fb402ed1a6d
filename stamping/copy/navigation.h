// What a copy keeps of its source for readers to find their way: the links on its pages, the
// outline, the document information and page labels that show the stamped numbers.
#pragma once

#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <utility>
#include <vector>

#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/source_document.h"
#include "stamping/pdf/unread_part.h"
#include "stamping/run_settings.h"

namespace morvane {

// A link annotation of a source page, as it was before the page's annotations were flattened.
struct SourceLink {
    long long index;              // its page's, from 0
    QPDFObjectHandle annotation;  // its dictionary
    bool drawn;                   // it has an appearance, which flattening draws into the page
};

// The link annotations of pages, taken before flattening draws the appearances of the
// annotations into their pages and leaves none of them behind. A link that draws nothing of its
// own leaves its page's annotations: a page holding nothing else then has none to flatten, and
// flattening, which would draw nothing, would still wrap the page's content and make the copy
// join and compress it anew. An annotation qpdf could not read is added to unread.
std::vector<SourceLink> takeLinks(std::vector<QPDFPageObjectHelper>& pages, ReadWarnings& warnings,
                                  std::vector<UnreadPart>& unread);

// The source's pages by their objects' numbers, sorted: what a destination or any other
// reference names a page by, which stays once the pages are nulled.
using PageIndex = std::vector<std::pair<QPDFObjGen, long long>>;

PageIndex pageIndex(const std::vector<QPDFObjGen>& pages);

// The index of the source page whose object is og, if it is one.
std::optional<long long> pageOf(const PageIndex& pages, QPDFObjGen og);

// Fills copy.links with the links of copy.forms' pages: each lands where the content of its
// page does, clipped to what the copy's page shows, and leads where it led, into the copy, to
// its URI or to the next, previous, first or last page. A link leading to a page the copy does
// not hold, lying wholly off its page, running a script or opening another file is left out,
// and so is one that qpdf cannot read.
// With whole_document, fills copy's outline, document information, page labels and how a viewer
// opens it too. Outline items keep their titles, nesting, state and looks; their destinations
// land as links' do. What qpdf cannot read of these is left out rather than failing the copy.
// Of a link or an outline item only the entries of the kind each key allows are kept.
// What qpdf could not read of it all, and page labels no reader can use, are added to unread.
void keepNavigation(QPDF& src, const PageIndex& pages, const std::vector<SourceLink>& links,
                    const RunSettings& settings, StampMode mode, bool whole_document,
                    ReadWarnings& warnings, std::vector<UnreadPart>& unread, CopyPages& copy);

}  // namespace morvane
