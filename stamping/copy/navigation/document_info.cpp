/*
 * Builds a new information dictionary from four texts of the source's /Info and the copy's own
 * producer and dates.
 */
#include "stamping/copy/navigation/document_info.h"

#include <qpdf/QUtil.hh>
#include <string>

namespace morvane::navigation {

namespace {

// The copy's document information names its maker.
constexpr const char* kProducer = "Morvane";

}  // namespace

Handle documentInformation(QPDF& src, Losses& losses) {
    auto info = Handle::newDictionary();
    Handle source = keyOf(src.getTrailer(), "/Info");
    losses.lost(source, kInformation);
    for (const char* key : {"/Title", "/Author", "/Subject", "/Keywords"}) {
        Handle value = keyOf(source, key);
        losses.lost(value, kInformation);
        // Made anew from the string's bytes, which keeps its encoding and leaves no reference to a
        // source object; a value of another type is dropped.
        if (value.isString()) info.replaceKey(key, Handle::newString(value.getStringValue()));
    }
    // Read once, so that both dates are equal.
    const std::string now = QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time());
    info.replaceKey("/Producer", Handle::newString(kProducer));
    info.replaceKey("/CreationDate", Handle::newString(now));
    info.replaceKey("/ModDate", Handle::newString(now));
    return info;
}

}  // namespace morvane::navigation
