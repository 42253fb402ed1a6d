// A source opened as viewers open it: with qpdf's repair, and where that gives up for want of a
// trailer or a catalog, with a stand-in trailer and the catalog found among the objects.

#include <memory>
#include <qpdf/QPDFExc.hh>
#include <string>
#include <utility>

#include "stamping/pdf/qpdf_extensions.h"
#include "stamping/pdf/source_document.h"
#include "stamping/pdf/source_reader.h"

namespace morvane {

namespace {

// What qpdf's recovery falls back on when it can read none of the file's own trailers (one was
// cut off, or holds a broken string): a trailer after everything of the file's own, whose
// catalog is an empty stand-in, so that the catalog is then looked for among the objects
// recovered. A trailer without a catalog would not do: qpdf would pass it over for the
// dictionary of a damaged cross-reference stream, and trust that stream's entries.
constexpr const char* kFallbackTrailer = "\ntrailer\n<< /Root << >> >>\n";
// The last resort, where the file's cross-reference data misleads qpdf's repair (it marks objects
// that are there as free, and qpdf's repair keeps them so): the same trailer and a start of the
// cross-reference data that points at nothing, so that qpdf finds every object by scanning the
// file, as viewers do.
constexpr const char* kObjectsAlone = "\ntrailer\n<< /Root << >> >>\nstartxref\n0\n%%EOF\n";

std::unique_ptr<QPDF> openWith(const std::string& input_file, std::string tail,
                               std::shared_ptr<InputSource>* reader) {
    auto src = std::make_unique<QPDF>();
    src->setSuppressWarnings(true);  // repairs are reported by qpdf; they are not ours to print
    // Morvane reads the page tree itself, as viewers do, and tells what could not be read by the
    // number of the object missing.
    preserveStructure(*src);
    auto file = openForReading(input_file, std::move(tail));
    src->processInputSource(file);
    if (reader) *reader = std::move(file);
    return src;
}

// A trailer that leads to no catalog, or to the stand-in of a fallback trailer, gets the one the
// file holds, as viewers find it: the last object of type /Catalog. False when there is none.
bool adoptCatalog(QPDF& src) {
    const auto root = src.getTrailer().getKey("/Root");
    if (root.isDictionary() && (root.isIndirect() || !root.getKeys().empty())) return true;
    QPDFObjectHandle catalog;
    for (auto& object : src.getAllObjects()) {
        try {
            if (object.isDictionaryOfType("/Catalog")) catalog = object;
        } catch (const std::exception&) {
            // an object qpdf cannot read is no catalog
        }
    }
    if (!catalog.isInitialized()) return false;
    src.getTrailer().replaceKey("/Root", catalog);
    return true;
}

}  // namespace

std::unique_ptr<QPDF> openSource(const std::string& input_file,
                                 std::shared_ptr<InputSource>* reader) {
    try {
        auto src = openWith(input_file, "", reader);
        if (!adoptCatalog(*src)) src->getRoot();  // fails with qpdf's own account
        return src;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_damaged_pdf) throw;
        for (const char* tail : {kFallbackTrailer, kObjectsAlone}) {
            try {
                auto src = openWith(input_file, tail, reader);
                if (adoptCatalog(*src)) return src;
            } catch (const std::exception&) {
                // the first account of the damage is the one worth reporting
            }
        }
        throw;
    }
}

}  // namespace morvane
