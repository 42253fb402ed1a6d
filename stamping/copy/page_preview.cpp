#include "stamping/copy/page_preview.h"

#include <algorithm>
#include <string_view>

#include "stamping/copy/copy_document.h"

namespace morvane {

namespace {

// The copy's only page draws the source page as its form; the form's box, through its
// placement, is where the source page lands. The blank page of a source without pages draws
// none.
std::optional<PageBox> placedSourcePage(const CopyPages& pages) {
    if (pages.forms.empty()) return std::nullopt;
    const Box box = placedBox(pages.forms.front());
    return PageBox{box.llx, box.lly, box.urx, box.ury};
}

// The copy's file as the save writes it, into memory.
std::string inMemory(const CopyDocument& copy) {
    std::string pdf;
    StampingProgress nobody_listens;
    writeCopyFile(
        copy.pages, copy.layout, [&pdf](std::string_view bytes) { pdf.append(bytes); },
        nobody_listens);
    return pdf;
}

}  // namespace

PagePreview stampedPagePreview(const std::string& input_file, long long page_index,
                               const RunSettings& settings, StampMode mode) {
    StampingProgress nobody_listens;
    return stampedPagePreview(input_file, page_index, settings, mode, nobody_listens);
}

PagePreview stampedPagePreview(const std::string& input_file, long long page_index,
                               const RunSettings& settings, StampMode mode,
                               StampingProgress& progress) {
    try {
        page_index = std::max(page_index, 0LL);
        CopyDocument copy = buildCopy(input_file, settings, mode, progress, page_index);
        // The count is known only once the source is read; a file that lost pages since the
        // last look shows its last one.
        if (copy.N > 0 && page_index >= copy.N) {
            page_index = copy.N - 1;
            copy = buildCopy(input_file, settings, mode, progress, page_index);
        }
        const PageSize page_size = copy.pages.page_size || copy.pages.forms.empty()
                                       ? copy.pages.page_size.value_or(kA4)
                                       : sizeOf(placedBox(copy.pages.forms.front()));
        return {inMemory(copy), copy.N > 0 ? page_index : 0, copy.N, placedSourcePage(copy.pages),
                page_size};
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

}  // namespace morvane
