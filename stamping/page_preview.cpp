#include "stamping/page_preview.h"

#include <algorithm>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFWriter.hh>

#include "stamping/copy_document.h"
#include "stamping/copy_error.h"
#include "stamping/save_copy.h"

namespace morvane {

namespace {

// The copy's only page draws the source page as its form /Fx0; the form's box, through its
// placement, is where the source page lands.
std::optional<PageBox> placedSourcePage(QPDF& copy) {
    auto page = copy.getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0);
    // The blank page of a source without pages draws no form.
    auto forms = page.getKey("/Resources").getKey("/XObject");
    if (!forms.isDictionary() || !forms.getKey("/Fx0").isStream()) return std::nullopt;
    auto form = forms.getKey("/Fx0");
    auto dict = form.getDict();
    auto matrix = dict.getKey("/Matrix");
    const QPDFMatrix placement =
        matrix.isMatrix() ? QPDFMatrix(matrix.getArrayAsMatrix()) : QPDFMatrix();
    const auto box = placement.transformRectangle(dict.getKey("/BBox").getArrayAsRectangle());
    return PageBox{box.llx, box.lly, box.urx, box.ury};
}

std::string inMemory(QPDF& copy, const FileLayout& layout) {
    QPDFWriter writer(copy);
    writer.setOutputMemory();
    setUpWriter(writer, layout);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

}  // namespace

PagePreview stampedPagePreview(const std::string& input_file, long long page_index,
                               const RunSettings& settings, StampMode mode) {
    RunProgress nobody_listens;
    try {
        page_index = std::max(page_index, 0LL);
        CopyDocument copy = buildCopy(input_file, settings, mode, nobody_listens, page_index);
        // The count is known only once the source is read; a file that lost pages since the
        // last look shows its last one.
        if (copy.N > 0 && page_index >= copy.N) {
            page_index = copy.N - 1;
            copy = buildCopy(input_file, settings, mode, nobody_listens, page_index);
        }
        std::string pdf;
        writeReportingPages(copy, [&] { pdf = inMemory(*copy.pdf, copy.layout); });
        return {std::move(pdf), copy.N > 0 ? page_index : 0, copy.N, placedSourcePage(*copy.pdf)};
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

}  // namespace morvane
