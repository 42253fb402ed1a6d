// A source read for its copy (readSource, readSourceOf): each page made a form as the page tree
// is read and then released, the links taken, and the other annotations drawn into their pages.

#include <algorithm>
#include <exception>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "stamping/appearances/appearances.h"
#include "stamping/copy/copy_document.h"
#include "stamping/copy/navigation.h"
#include "stamping/copy/page_forms.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/qpdf_extensions.h"
#include "stamping/pdf/source_document.h"
#include "stamping/pdf/source_reader.h"
#include "stamping/platform/files.h"
#include "stamping/platform/number_locale.h"

namespace morvane {

namespace {

// How far the reading of a source has come, told in whole percents: the page tree is the first
// half, the pages made ready the second. Where a run may stop, it asks.
class SourceReading {
  public:
    explicit SourceReading(StampingProgress& progress) : progress_(progress) {}
    // About j of N steps are done. In floating point: a damaged page tree may count pages by
    // the trillion, and a hundred times that overflows a whole number.
    void at(double j, double N) {
        if (progress_.stopRequested()) throw CopyStopped();
        const int percent = N > 0 ? static_cast<int>(100 * j / N) : 0;
        if (percent != told_) progress_.sourceRead(told_ = percent);
    }

  private:
    StampingProgress& progress_;
    int told_ = -1;
};

// The pages a source's tree counts, as a guess of how many forms its copy holds: no more than its
// file could hold, so that a damaged count reserves nothing absurd.
size_t expectedPages(QPDF& src, const std::string& input_file) {
    constexpr long long kSmallestPage = 32;  // bytes of a page object and its reference
    auto root = src.getRoot();
    auto tree = root.hasKey("/Pages") ? root.getKey("/Pages") : QPDFObjectHandle::newNull();
    auto count = tree.isDictionary() && tree.hasKey("/Count") ? tree.getKey("/Count")
                                                              : QPDFObjectHandle::newNull();
    if (!count.isInteger()) return 0;
    const long long most = sizeOf(input_file).value_or(0) / kSmallestPage;
    return static_cast<size_t>(std::clamp(count.getIntValue(), 0LL, most));
}

// The content objects a page names, none of them read: a preview looks for the other pages'
// once its own is made.
void noteContents(QPDFObjectHandle page, long long i,
                  std::vector<std::pair<long long, QPDFObjGen>>& into) {
    if (!page.isDictionary()) return;  // a page that could not be read is told as such
    auto contents = page.getKey("/Contents");
    if (contents.isIndirect()) {
        into.emplace_back(i, contents.getObjGen());
    } else if (contents.isArray()) {
        for (auto item : contents.aitems())
            if (item.isIndirect()) into.emplace_back(i, item.getObjGen());
    }
}

// The source's pages as forms, each made as its page is read and the page then released, so a
// large file's pages are never all held at once; a page with annotations stays until its links
// are taken and the rest is drawn into it. Without taking, pages are read first and then made
// forms, as a tree that lists a page twice needs.
SourceRead readPages(const std::string& input_file, StampingProgress& progress,
                     std::optional<long long> only_page, bool taking) {
    const PdfNumberLocale numbers;  // the source's geometry
    SourceRead read;
    read.file = input_file;
    read.whole = !only_page;
    // Looked at before it is opened: a change after this look is a change the save finds.
    read.identity = identityOf(input_file);
    read.source = openSource(input_file, &read.reader);
    QPDF& src = *read.source;
    read.warnings = std::make_unique<ReadWarnings>(src);
    read.layout = layoutOf(src);
    SourceReading reading(progress);
    if (!only_page) read.forms.reserve(expectedPages(src, input_file));
    // A page too large to place fails the copy once its annotations are flattened, as it always
    // has; it fails no survey.
    const auto none = QPDFObjectHandle::newNull();
    auto form = [&](QPDFPageObjectHelper& page, long long i) {
        if (read.form_failure) return;
        try {
            read.forms.push_back(pageForm(page, i, none));
        } catch (const CopyError&) {
            read.form_failure = std::current_exception();
        }
    };
    ContentShown shown(*read.warnings);
    PageTaken take;
    if (taking)
        take = [&](long long i, QPDFPageObjectHelper& page) {
            shown.look(page.getObjectHandle());
            const bool wanted = !only_page || i == *only_page;
            if (!wanted) noteContents(page.getObjectHandle(), i, read.other_contents);
            if (wanted && page.getObjectHandle().hasKey("/Annots")) return false;
            if (wanted) form(page, i);
            return true;
        };
    auto [pages, objects, taken, unread] = sourcePages(
        src, *read.warnings, [&](long long j, long long N) { reading.at(j, 2.0 * N); }, take);
    read.unread = std::move(unread);
    // A page made for a preview needs no other page's comments and fields drawn and flattened.
    if (only_page)
        for (long long i = 0; i < static_cast<long long>(pages.size()); ++i)
            if (i != *only_page && !taken[i]) pages[i].getObjectHandle().removeKey("/Annots");
    // Links stay links; flattening would leave none.
    read.links = takeLinks(pages, *read.warnings, read.unread);
    flattenVisibleAnnotations(src, pages);
    read.warnings->collect();
    const long long N = static_cast<long long>(pages.size());
    read.N = N;
    for (long long i = 0; i < N; ++i) {
        reading.at(N + i + 1, 2.0 * N);
        if (taken[i]) continue;
        shown.look(pages[i].getObjectHandle());
        if (!only_page || i == *only_page)
            form(pages[i], i);
        else
            noteContents(pages[i].getObjectHandle(), i, read.other_contents);
        // Nothing reads the page again. Anything that points at it (a link in some resource)
        // now finds nothing, so no source page, with its annotations and its tree, is pulled
        // into the copy; and its memory goes back before the pages' contents are read.
        forgetObject(src, objects[i]);
    }
    shown.refuseIfNothingShown();
    // Forms were made as pages were read, then of the pages that could be taken only once the
    // tree was read, then of those kept for their annotations.
    const auto by_index = [](const PageForm& a, const PageForm& b) { return a.index < b.index; };
    if (!std::is_sorted(read.forms.begin(), read.forms.end(), by_index))
        std::stable_sort(read.forms.begin(), read.forms.end(), by_index);
    read.source_pages = pageIndex(objects);
    return read;
}

}  // namespace

SourceRead readSource(const std::string& input_file, StampingProgress& progress,
                      std::optional<long long> only_page) {
    try {
        return readPages(input_file, progress, only_page, true);
    } catch (const PageListedAgain&) {
        return readPages(input_file, progress, only_page, false);
    }
}

namespace {

// Asks the run whether to stop, and tells it nothing: a source read ahead of its turn.
struct OnlyStopping : StampingProgress {
    explicit OnlyStopping(StampingProgress& run) : run(run) {}
    bool stopRequested() override { return run.stopRequested(); }
    StampingProgress& run;
};

}  // namespace

SourceRead readSourceOf(const std::string& input_file, StampingProgress& progress) {
    try {
        OnlyStopping asking(progress);
        SourceRead read = readSource(input_file, asking);
        releaseWindow(*read.reader);
        return read;
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

}  // namespace morvane
