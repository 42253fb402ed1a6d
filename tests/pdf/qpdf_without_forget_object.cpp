// qpdf_extensions.cpp as it builds against a qpdf without qpdf-forgets-objects.patch. Linked into
// an executable ahead of the stamping libraries, it stands in for theirs, whose copy of the file
// is then never linked.
#define MORVANE_QPDF_WITHOUT_FORGET_OBJECT
#include "stamping/pdf/qpdf_extensions.cpp"
