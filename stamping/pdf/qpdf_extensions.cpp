#include "stamping/pdf/qpdf_extensions.h"

#include <qpdf/DLL.h>

namespace morvane {

static_assert(QPDF_MAJOR_VERSION == 12, "built against another qpdf than cmake/qpdf.cmake's");

// Each patch defines a macro beside what it adds. A test builds this file as it builds against a
// qpdf without the patch by defining MORVANE_QPDF_WITHOUT_<the macro's tail>.
#if defined(QPDF_HAS_PRESERVE_STRUCTURE) && !defined(MORVANE_QPDF_WITHOUT_PRESERVE_STRUCTURE)
#define MORVANE_PRESERVE_STRUCTURE 1
#endif
// qpdf's forgetObject leaves a reference read later to read as one to an object the file lacks,
// which keeps its number only where the structure is preserved: without that, links and bookmarks
// to a page forgotten would lose the page.
#if defined(QPDF_HAS_FORGET_OBJECT) && !defined(MORVANE_QPDF_WITHOUT_FORGET_OBJECT) && \
    defined(MORVANE_PRESERVE_STRUCTURE)
#define MORVANE_FORGET_OBJECT 1
#endif

#ifdef MORVANE_FORGET_OBJECT
const bool kQpdfForgetsObjects = true;
#else
const bool kQpdfForgetsObjects = false;
#endif

void preserveStructure([[maybe_unused]] QPDF& src) {
#ifdef MORVANE_PRESERVE_STRUCTURE
    src.setPreserveStructure(true);
#endif
}

void forgetObject(QPDF& src, QPDFObjGen og) {
#ifdef MORVANE_FORGET_OBJECT
    src.forgetObject(og);
#else
    // qpdf keeps the null, its cache entry and its cross-reference entry until src is destroyed.
    src.replaceObject(og, QPDFObjectHandle::newNull());
#endif
}

}  // namespace morvane
