// Each source page made into the form that draws it on the copy's page.
#pragma once

#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>

#include "stamping/pdf/page_form.h"
#include "stamping/pdf/source_document.h"

namespace morvane {

// A source page as the form that draws it: the part a viewer shows, upright, at its physical
// size and with its lower-left corner at the origin.
// none stands for a key the page lacks: one null for every page, where one of its own would
// weigh on a copy of many pages.
// Throws CopyError for a page too large to be placed.
PageForm pageForm(QPDFPageObjectHelper& page, long long index, const QPDFObjectHandle& none);

// Whether a source shows anything of its content, asked of its pages as they are read until one
// does: a page whose /Contents names a stream qpdf can read. A file cut short before its first
// page's content, or whose every content stream is missing, shows nothing, and a copy of it would
// be blank pages under stamps. Once a page shows content nothing more is asked, so a sound file
// has one content read ahead of its turn, not every one held until written.
class ContentShown {
  public:
    explicit ContentShown(ReadWarnings& warnings) : warnings_(warnings) {}
    // The page at a place of the document, null where it could not be read.
    void look(QPDFObjectHandle page);
    // Throws CopyError where no page looked at showed any of its content and some page lost it,
    // with qpdf's account of the first that did. A document whose pages hold no content at all
    // is blank as its source is.
    void refuseIfNothingShown() const;

  private:
    ReadWarnings& warnings_;
    bool shown_ = false;
    std::optional<std::string> lost_;  // the account of the first content lost
};

}  // namespace morvane
