// A source page as the form that draws it on the copy's page.
#pragma once

#include <memory>
#include <qpdf/QPDFObjectHandle.hh>

#include "stamping/pdf/page_geometry.h"

namespace morvane {

struct PageForm {
    // The page's /Contents as it stands, read only when the form is written: one stream, whose
    // bytes become the form's as they are; or several (or none), joined into the form as they
    // are compressed where each is compressed by deflate alone, else decoded, concatenated and
    // compressed anew.
    QPDFObjectHandle contents;
    Box bbox;
    // None for the identity. Few pages need one, and a book holds a form for every page.
    std::unique_ptr<const QPDFObjectHandle::Matrix> matrix;
    QPDFObjectHandle resources;  // those in force; not a dictionary: none
    QPDFObjectHandle group;      // the page's transparency group, if any
    long long index = 0;         // the source page's, from 0
    QPDFObjGen page_object;      // the source page's own object
};

// Where the form lands on the copy's page: the part of the source page a viewer shows, upright
// and at its physical size, its lower-left corner at the origin (up to rounding).
Box placedBox(const PageForm& form);

}  // namespace morvane
