#include "stamping/copy/page_preview.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "stamping/copy/copy_document.h"
#include "stamping/pdf/qpdf_extensions.h"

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

// The copy's file as the save writes it, into memory, with what its page reached that qpdf
// could not read.
std::string inMemory(const CopyDocument& copy, std::vector<UnreadPart>& unread) {
    std::string pdf;
    StampingProgress nobody_listens;
    for (auto& part : writeCopy(
             copy, [&pdf](std::string_view bytes) { pdf.append(bytes); }, nobody_listens))
        unread.push_back(std::move(part));
    return pdf;
}

// The objects a form's content is: the writer gives them back to the file once written.
std::set<QPDFObjGen> contentObjects(const CopyPages& pages) {
    std::set<QPDFObjGen> objects;
    for (const auto& form : pages.forms) {
        QPDFObjectHandle contents = form.contents;
        if (contents.isIndirect()) objects.insert(contents.getObjGen());
        if (contents.isArray())
            for (auto item : contents.aitems())
                if (item.isIndirect()) objects.insert(item.getObjGen());
    }
    return objects;
}

// The other pages' content that qpdf cannot read, so that the preview names what the copy
// would lose besides its page. Looked for once that page is made, when nothing else needs the
// source: each object is read and forgotten at once, so a large file's contents are never held
// together. The page made gave its own back as it was written, and a page that shares them shows
// what it shows.
void lookForOtherContents(CopyDocument& copy,
                          const std::vector<std::pair<long long, QPDFObjGen>>& others,
                          const std::set<QPDFObjGen>& written, std::vector<UnreadPart>& unread) {
    QPDF& src = *copy.source;
    auto lost = [&](long long page, QPDFObjectHandle item) {
        if (!item.isIndirect() || written.contains(item.getObjGen())) return;
        if (item.isNull())
            unread.push_back(
                {page, copy.warnings->describe(item.getObjGen(), "not found in the file")});
        forgetObject(src, item.getObjGen());
    };
    for (const auto& [page, og] : others) {
        if (written.contains(og)) continue;
        auto contents = src.getObject(og);
        if (contents.isArray())
            for (auto item : contents.aitems()) lost(page, item);
        lost(page, contents);
    }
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
        SourceRead read = readSource(input_file, progress, page_index);
        // The count is known only once the source is read; a file that lost pages since the
        // last look shows its last one.
        if (read.N > 0 && page_index >= read.N) {
            page_index = read.N - 1;
            read = readSource(input_file, progress, page_index);
        }
        const auto others = std::move(read.other_contents);
        CopyDocument copy = buildCopy(std::move(read), settings, mode);
        const PageSize page_size = copy.pages.page_size || copy.pages.forms.empty()
                                       ? copy.pages.page_size.value_or(kA4)
                                       : sizeOf(placedBox(copy.pages.forms.front()));
        PagePreview preview{{},        copy.N > 0 ? page_index : 0,
                            copy.N,    placedSourcePage(copy.pages),
                            page_size, std::move(copy.unread)};
        const std::set<QPDFObjGen> written = contentObjects(copy.pages);
        preview.pdf = inMemory(copy, preview.unread);
        lookForOtherContents(copy, others, written, preview.unread);
        std::stable_sort(preview.unread.begin(), preview.unread.end(),
                         [](const auto& a, const auto& b) { return a.page < b.page; });
        return preview;
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

}  // namespace morvane
