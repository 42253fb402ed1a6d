// Where the source's destinations lead in the copy, and where a copy's page shows its source
// page: what links and outline items alike are carried over by.
#pragma once

#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <string>
#include <vector>

#include "stamping/copy/navigation.h"
#include "stamping/copy/navigation/reading.h"
#include "stamping/pdf/copy_writer.h"

namespace morvane::navigation {

// Points on the copy's page, as an array written to its four decimals.
std::string numbers(const std::vector<double>& values);

// Where a copy's page shows its source page: the placement of its form, and the part of the
// copy's page that the source page's visible part covers.
struct Placed {
    QPDFMatrix m;
    Box shown;
};

Placed placedOn(const CopyPages& copy, size_t page);

// Where the source's destinations lead in the copy. A destination names its page by the page's
// object, which keeps its number once the page is nulled: nothing of the page itself is read.
class Destinations {
  public:
    Destinations(QPDF& src, const PageIndex& pages, const CopyPages& copy, Losses& losses)
        : src_(src), pages_(pages), copy_(copy), losses_(losses) {}

    // dest: an explicit destination, or the name (a name or a string) of one. None when it
    // leads to no page the copy holds.
    std::optional<Destination> resolve(Handle dest, const Owner& owner);

  private:
    Handle named(Handle name, const Owner& owner);
    std::map<std::string, Handle> allNames(const Owner& owner);
    std::optional<size_t> copyPage(Handle target);

    QPDF& src_;
    const PageIndex& pages_;
    const CopyPages& copy_;
    Losses& losses_;
    bool looked_for_names_ = false;
    Handle tree_;
    std::optional<QPDFNameTreeObjectHelper> names_;
    std::optional<std::map<std::string, Handle>> all_names_;  // read where a lookup failed
    Handle dests_;
};

}  // namespace morvane::navigation
