// What a reader of a copy finds their way by, as the writer is given it: links on its pages and
// its outline, each leading to a place in the copy or, through an action, elsewhere. A book can
// hold hundreds of thousands of links, so what the copy makes of them is held as PDF text: qpdf
// objects would cost it kilobytes each.
#pragma once

#include <cstddef>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

// A place in the copy: one of its pages and the view of it, the items that follow the page in
// a destination array, as PDF text ("/XYZ 72 700 null", "/Fit").
struct Destination {
    size_t page = 0;  // the copy's page, from 0
    std::string view;
};

// Keys whose values come from the source as they are, each with its value there.
using SourceKeys = std::vector<std::pair<std::string, QPDFObjectHandle>>;

// A link annotation on one of the copy's pages.
struct Link {
    size_t page = 0;  // the copy's page it lies on, from 0
    // Its own keys as PDF text: its type, rectangle and border, and the action of a link that
    // leads out of the document.
    std::string keys;
    SourceKeys source_keys;  // how it looks and behaves, as in the source
    std::optional<Destination> destination;
};

// An outline item, with the items nested under it.
struct OutlineItem {
    std::string keys;        // its title and the action of an item leading out of the document
    SourceKeys source_keys;  // its colour and style
    std::optional<Destination> destination;
    bool open = false;  // its kids are shown
    std::vector<OutlineItem> kids;
};

}  // namespace morvane
