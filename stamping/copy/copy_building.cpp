// The stamped copy built of a source read (buildCopy): the stamps' fonts and content over the
// page forms, and what the copy keeps for readers, ready to be written.

#include <algorithm>
#include <exception>
#include <memory>
#include <qpdf/QPDF.hh>

#include "stamping/copy/copy_document.h"
#include "stamping/copy/navigation.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/source_document.h"
#include "stamping/platform/number_locale.h"
#include "stamping/stamps/page_content.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

namespace {

// The copy's pages whose source page shows more than the copy's page holds. A page that draws
// nothing, having no content or having not been read at all (the size a viewer gives it then is
// Letter's, wider than A4), loses nothing to the edge.
long long pagesCutOff(const CopyPages& pages) {
    return std::count_if(pages.forms.begin(), pages.forms.end(), [&](const PageForm& form) {
        const bool draws_nothing = !form.contents.isIndirect() && form.contents.isNull();
        return !draws_nothing && cutOff(placedBox(form), *pages.page_size);
    });
}

}  // namespace

CopyDocument buildCopy(SourceRead read, const RunSettings& settings, StampMode mode) {
    if (read.form_failure) std::rethrow_exception(read.form_failure);
    const PdfNumberLocale numbers;  // the stamps' positions
    CopyDocument copy;
    copy.source = std::move(read.source);
    copy.source_file = read.file;
    copy.source_identity = read.identity;
    QPDF& src = *copy.source;
    copy.warnings = std::move(read.warnings);
    copy.unread = std::move(read.unread);
    copy.layout = std::move(read.layout);
    copy.source_pages = std::move(read.source_pages);
    const long long N = read.N;
    copy.N = N;

    const long long total = settings.pg_total.value_or(N);

    // The stamps' fonts are new objects, made in a document of their own: qpdf examines every
    // object of a document when the first new one is added to it. An embedded font is the
    // subset that draws what this copy stamps.
    copy.stamps = std::make_unique<QPDF>();
    QPDF& stamps = *copy.stamps;
    stamps.emptyPDF();
    const StampFonts stamp_fonts = stampFonts(settings, mode);
    auto fonts = QPDFObjectHandle::newDictionary();
    if (mode != StampMode::Text) {
        const std::string characters =
            stamp_fonts.numbers ? numberCharacters(settings, N, total) : std::string();
        fonts.replaceKey("/F1", addNumberFont(stamps, characters, stamp_fonts));
    }
    std::string label_string;
    if (mode != StampMode::PageNumbers) {
        LabelFont label = addLabelFont(stamps, settings.insert_text, stamp_fonts);
        fonts.replaceKey("/F2", label.font);
        label_string = std::move(label.label_string);
        // The named font's UTF-16 encoding came with 1.5.
        if (!stamp_fonts.label) copy.layout.minimum_versions.push_back("1.5");
    }

    // The copy holds the page forms and what they use, with the layers' visibility, the links,
    // outline and information of the source, and nothing else of it (form fields, its pages).
    CopyPages& out = copy.pages;
    if (settings.options.keep_page_size) out.page_size.reset();
    out.fonts = stamps.makeIndirectObject(fonts);
    // Without them, content of a layer that the source hides would show on the copy.
    if (src.getRoot().hasKey("/OCProperties")) out.layers = src.getRoot().getKey("/OCProperties");
    // A label on the first page only leaves what pages share and opens each page's own part,
    // the first page's alone holding it. The label is whole operators, so every stream still
    // ends between two of them.
    const bool label_once =
        settings.options.label_first_page_only && mode != StampMode::PageNumbers;
    out.shared = [settings, mode, label_string, label_once](const PageSize& page) {
        const PageContent content = pageContent(settings, mode, label_string, page);
        return SharedContent{
            label_once ? content.before : content.before + content.label + content.number_start,
            content.tail};
    };
    if (mode != StampMode::Text || label_once)
        out.own = [settings, mode, label_string, label_once, total](long long i,
                                                                    const PageSize& page) {
            std::string own;
            if (label_once) {
                const PageContent content = pageContent(settings, mode, label_string, page);
                own = (i == 0 ? content.label : "") + content.number_start;
            }
            if (mode != StampMode::Text)
                own += footerString(settings.pg_pattern, settings.start_pg + i, total);
            return own;
        };
    out.forms = std::move(read.forms);
    // What is read again is read as the source was: through the same repairs, and never touched.
    out.read_again = [file = read.file,
                      again = std::make_shared<std::unique_ptr<QPDF>>()](QPDFObjGen og) {
        if (!*again) *again = openSource(file);
        return (*again)->getObject(og);
    };
    // A preview's page needs no outline, information or page labels.
    keepNavigation(src, copy.source_pages, read.links, settings, mode, read.whole, *copy.warnings,
                   copy.unread, out);
    if (out.page_size) copy.pages_cut_off = pagesCutOff(out);
    return copy;
}

CopyDocument buildCopy(const std::string& input_file, const RunSettings& settings, StampMode mode,
                       StampingProgress& progress, std::optional<long long> only_page) {
    return buildCopy(readSource(input_file, progress, only_page), settings, mode);
}

}  // namespace morvane
