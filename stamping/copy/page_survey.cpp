// The pages a source's copy has and their sizes, told from the page tree alone (surveySource) or
// from a source read already (surveyOf).

#include <algorithm>

#include "stamping/copy/copy_document.h"
#include "stamping/copy/page_forms.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/source_document.h"
#include "stamping/platform/number_locale.h"

namespace morvane {

namespace {

// The pages as a copy takes them, from the page tree alone: nothing is flattened or turned into a
// form, and each page is released once its size is known.
PageSurvey surveyPages(const std::string& input_file, bool sizes, bool taking) {
    const PdfNumberLocale numbers;  // the pages' boxes
    auto src = openSource(input_file);
    ReadWarnings warnings(*src);
    // A file that shows nothing of its content is refused when counted, as its copy would be.
    ContentShown shown(warnings);
    std::vector<PageSize> sizes_of_pages;
    PageTaken take;
    if (taking)
        take = [&](long long i, QPDFPageObjectHelper& page) {
            shown.look(page.getObjectHandle());
            if (sizes) {
                sizes_of_pages.resize(std::max(sizes_of_pages.size(), static_cast<size_t>(i) + 1));
                sizes_of_pages[static_cast<size_t>(i)] = keptSize(page);
            }
            return true;
        };
    auto read = sourcePages(*src, warnings, {}, take);
    for (size_t i = 0; i < read.pages.size(); ++i)
        if (!read.taken[i]) shown.look(read.pages[i].getObjectHandle());
    shown.refuseIfNothingShown();
    const long long N = static_cast<long long>(read.pages.size());
    if (!sizes) return {N, {}};
    sizes_of_pages.resize(read.pages.size());
    for (size_t i = 0; i < read.pages.size(); ++i)
        if (!read.taken[i]) sizes_of_pages[i] = keptSize(read.pages[i]);
    return {N, pagesBySize(sizes_of_pages)};
}

}  // namespace

PageSurvey surveySource(const std::string& input_file, bool sizes) {
    try {
        try {
            return surveyPages(input_file, sizes, true);
        } catch (const PageListedAgain&) {
            return surveyPages(input_file, sizes, false);
        }
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

std::optional<PageSurvey> surveyOf(const SourceRead& read, bool sizes) {
    if (read.form_failure) return std::nullopt;
    if (!sizes) return PageSurvey{read.N, {}};
    std::vector<PageSize> sizes_of_pages;
    sizes_of_pages.reserve(read.forms.size());
    for (const auto& form : read.forms) sizes_of_pages.push_back(sizeOf(placedBox(form)));
    return PageSurvey{read.N, pagesBySize(sizes_of_pages)};
}

}  // namespace morvane
