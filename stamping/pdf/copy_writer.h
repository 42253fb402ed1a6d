// Writing a stamped copy's file: its catalog, page tree and pages, their links, the outline and
// the document information. The copy's own objects (its pages, page tree, links and outline, and
// the stamps' content) are written as text and never become qpdf objects; the source objects that
// the page forms use are passed through from the source document, renumbered, with their stream
// data as the source file holds it.
#pragma once

#include <functional>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <vector>

#include "stamping/pdf/copy_navigation.h"
#include "stamping/pdf/copy_progress.h"
#include "stamping/pdf/page_form.h"
#include "stamping/pdf/pdf_file.h"

namespace morvane {

// The name under which a copy's page finds its page form among its resources.
inline constexpr const char* kPageFormName = "/Fx0";

// What the copy's pages of one size draw alike: `head` draws the page's form first; where a
// page has a part of its own, `tail` follows it.
struct SharedContent {
    std::string head, tail;
};

// Everything a copy holds.
struct CopyPages {
    std::vector<PageForm> forms;  // one per page, in order; none gives one blank page
    // Every page's size; none: each page is as large as its form as placed (placedBox).
    std::optional<PageSize> page_size = kA4;
    QPDFObjectHandle fonts;  // the stamps' fonts: an indirect dictionary
    // The source's /OCProperties, if any: which of the layers the forms draw a viewer shows.
    QPDFObjectHandle layers;
    // What pages of a size draw alike, asked once for each size; where `own` is set, a page draws
    // its head, then own(index, size), the part that is its alone, then its tail.
    std::function<SharedContent(const PageSize&)> shared;
    std::function<std::string(long long, const PageSize&)> own;
    std::vector<Link> links;           // in the order of their pages
    std::vector<OutlineItem> outline;  // its top level; none: the copy has no outline
    QPDFObjectHandle info;             // a direct dictionary, the document information, or none
    QPDFObjectHandle page_labels;      // a direct number tree, the catalog's /PageLabels, or none
    // How a viewer opens the copy: the catalog's /PageLayout and /PageMode as PDF names
    // ("/TwoColumnLeft", "/UseOutlines"), or empty.
    std::string page_layout, page_mode;
    // Where set, a page's content is released from the source once the last form that draws it is
    // written, so that a large copy never holds every page's content at once; and should
    // anything else of the source refer to it after all (a file may use one stream as a page's
    // content and as a form or glyph of another), this reads it again from the source's file.
    std::function<QPDFObjectHandle(QPDFObjGen)> read_again;
};

// How the copy's file is laid out, taken from the source before its pages are read.
struct FileLayout {
    // Objects go into object streams only where the source packed its own: for a file of
    // plain objects they would save little and cost a small file more time and memory than
    // its copy, and a reader of the source's version may not know them.
    bool object_streams = false;
    std::vector<std::string> minimum_versions;  // the copy declares at least each of these
};

FileLayout layoutOf(QPDF& src);

// Writes the copy's file to output, reporting the pages written to progress and stopping
// (CopyStopped) when it asks to. Throws CopyError when source data cannot be read.
void writeCopyFile(const CopyPages& copy, const FileLayout& layout, const FileOutput& output,
                   CopyProgress& progress);

}  // namespace morvane
