#include "stamping/copy/stamped_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <string_view>

#include "stamping/appearances/appearances.h"
#include "stamping/bundle/numbering.h"
#include "stamping/copy/copy_document.h"
#include "stamping/copy/navigation.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/number_locale.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/qpdf_extensions.h"
#include "stamping/pdf/save_copy.h"
#include "stamping/pdf/source_document.h"
#include "stamping/pdf/source_reader.h"
#include "stamping/stamps/text_label.h"

namespace morvane {

namespace {

// A source page as the form that draws it: the part a viewer shows, upright, at its physical
// size and with its lower-left corner at the origin.
// none stands for a key the page lacks: one null for every page, where one of its own would
// weigh on a copy of many pages.
PageForm pageForm(QPDFPageObjectHelper& page, long long index, const QPDFObjectHandle& none) {
    const Box v = visibleBox(page);
    // Readers take pages up to some 10^9 points (14,400 units of at most 75,000 points); past
    // that a number no longer reads back as one, so such a page is refused, not written.
    const auto m = placement(v, rotation(page), userUnit(page));
    for (double x : {m.a, m.b, m.c, m.d, m.e, m.f, v.llx, v.lly, v.urx, v.ury})
        if (!(std::abs(x) <= 1e10)) throw CopyError("ページの大きさが扱える範囲を超えています");
    auto dict = page.getObjectHandle();
    // Only keys that are there are asked for: qpdf makes a new object for each one missing.
    PageForm form{dict.getKey("/Contents"),
                  v,
                  nullptr,
                  inheritedAttribute(page, "/Resources"),
                  dict.hasKey("/Group") ? dict.getKey("/Group") : none,
                  index,
                  dict.getObjGen()};
    if (!(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0))
        form.matrix = std::make_unique<const QPDFObjectHandle::Matrix>(m);
    return form;
}

// A page's content in parts: the form, and where a number follows the state it is drawn in; the
// label; the number's font and place, up to its string; and the operators that end the page.
// Each page writes its number's string before the end; the rest is written once for the pages
// of a size and shared by them.
struct PageContent {
    std::string before, label, number_start, tail;
};

// The page number as a PDF string.
std::string footerString(const std::string& pg_pattern, long long page_num, long long N) {
    return "(" + footerText(page_num, pg_pattern, N) + ")";
}

// label_string is the label in its font's codes.
PageContent pageContent(const RunSettings& settings, StampMode mode,
                        const std::string& label_string, const PageSize& page) {
    PageContent content{std::string(kPageFormName) + " Do\n", "", "", ""};
    if (mode != StampMode::PageNumbers)
        content.label =
            labelOperators(settings, "F2", label_string, shiftOn(page, settings.x1, settings.y1));
    if (mode == StampMode::Text) return content;
    content.before += "q 0 0 0 RG\n";
    content.number_start = textLineStart("F1", settings.font_size2, settings.x2, settings.y2,
                                         shiftOn(page, settings.x2, settings.y2));
    content.tail = std::string(kTextLineEnd) + "Q\n";
    return content;
}

// Every character that the page numbers of a copy of N pages hold, for the font that draws them.
std::string numberCharacters(const RunSettings& settings, long long N, long long total) {
    std::set<char> held;
    constexpr size_t kAll = 12;  // the digits, the minus sign and the slash
    for (long long i = 0; i < N && held.size() < kAll; ++i)
        for (char c : footerText(settings.start_pg + i, settings.pg_pattern, total)) held.insert(c);
    return std::string(held.begin(), held.end());
}

// The copy's pages whose source page shows more than the copy's page holds.
long long pagesCutOff(const CopyPages& pages) {
    return std::count_if(pages.forms.begin(), pages.forms.end(), [&](const PageForm& form) {
        return cutOff(placedBox(form), *pages.page_size);
    });
}

// Why qpdf could not read a source, in the run's words, with qpdf's own account in parentheses
// for whoever looks into the file. Files locked only against changes open normally.
CopyError reasonFor(const QPDFExc& e) {
    switch (e.getErrorCode()) {
        case qpdf_e_password:
            return CopyError("パスワードで保護されているため開けません");
        case qpdf_e_system:
            return CopyError("ファイルを読み取れません", e.getMessageDetail());
        case qpdf_e_unsupported:
            return CopyError("対応していない形式のため読み取れません", e.getMessageDetail());
        default:
            return CopyError("PDF として読み取れません", e.getMessageDetail());
    }
}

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

}  // namespace

namespace {

// The pages a source's tree counts, as a guess of how many forms its copy holds: no more than its
// file could hold, so that a damaged count reserves nothing absurd.
size_t expectedPages(QPDF& src, const std::string& input_file) {
    constexpr long long kSmallestPage = 32;  // bytes of a page object and its reference
    auto root = src.getRoot();
    auto tree = root.hasKey("/Pages") ? root.getKey("/Pages") : QPDFObjectHandle::newNull();
    auto count = tree.isDictionary() && tree.hasKey("/Count") ? tree.getKey("/Count")
                                                              : QPDFObjectHandle::newNull();
    if (!count.isInteger()) return 0;
    std::error_code unknown;
    const auto size = std::filesystem::file_size(input_file, unknown);
    const long long most = unknown ? 0 : static_cast<long long>(size / kSmallestPage);
    return static_cast<size_t>(std::clamp(count.getIntValue(), 0LL, most));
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
    PageTaken take;
    if (taking)
        take = [&](long long i, QPDFPageObjectHelper& page) {
            const bool wanted = !only_page || i == *only_page;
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
        if (!only_page || i == *only_page) form(pages[i], i);
        // Nothing reads the page again. Anything that points at it (a link in some resource)
        // now finds nothing, so no source page, with its annotations and its tree, is pulled
        // into the copy; and its memory goes back before the pages' contents are read.
        forgetObject(src, objects[i]);
    }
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

CopyDocument buildCopy(SourceRead read, const RunSettings& settings, StampMode mode) {
    if (read.form_failure) std::rethrow_exception(read.form_failure);
    const PdfNumberLocale numbers;  // the stamps' positions
    CopyDocument copy;
    copy.source = std::move(read.source);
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

namespace {

// Passes the writer's news on to the run, and notes the source objects the copy holds as null
// or with lost keys because qpdf could not read them.
class NotingGaps : public CopyProgress {
  public:
    NotingGaps(const CopyDocument& copy, StampingProgress& progress)
        : copy_(copy), progress_(progress) {}
    void pagesWritten(long long j, long long N) override { progress_.pagesWritten(j, N); }
    bool stopRequested() override { return progress_.stopRequested(); }
    void gapWritten(const SourceGap& gap) override {
        const QPDFObjGen og(gap.object, gap.generation);
        // A reference to a source page (a link in some resource) finds nothing in any copy.
        if (!gap.keys_lost && pageOf(copy_.source_pages, og)) return;
        auto detail = gap.keys_lost ? copy_.warnings->describe(og, "a key could not be read")
                                    : copy_.warnings->unread(og);
        if (detail) unread.push_back({gap.page, std::move(*detail), gap.part});
    }
    std::vector<UnreadPart> unread;

  private:
    const CopyDocument& copy_;
    StampingProgress& progress_;
};

}  // namespace

std::vector<UnreadPart> saveCopy(const CopyDocument& copy, const std::string& output_file,
                                 StampingProgress& progress, Temporary first_choice,
                                 TemporarySweep* sweep) {
    NotingGaps noting(copy, progress);
    saveIntoPlace(
        output_file,
        [&](FILE* file) {
            // A write that fails leaves its error on the stream, where the save finds it.
            writeCopyFile(
                copy.pages, copy.layout,
                [file](std::string_view bytes) {
                    std::fwrite(bytes.data(), 1, bytes.size(), file);
                },
                noting);
        },
        first_choice, sweep);
    return std::move(noting.unread);
}

namespace {

// The pages as a copy takes them, from the page tree alone: nothing is flattened or turned into a
// form, and each page is released once its size is known.
PageSurvey surveyPages(const std::string& input_file, bool sizes, bool taking) {
    const PdfNumberLocale numbers;  // the pages' boxes
    auto src = openSource(input_file);
    ReadWarnings warnings(*src);
    std::vector<PageSize> sizes_of_pages;
    PageTaken take;
    if (taking)
        take = [&](long long i, QPDFPageObjectHelper& page) {
            if (sizes) {
                sizes_of_pages.resize(std::max(sizes_of_pages.size(), static_cast<size_t>(i) + 1));
                sizes_of_pages[static_cast<size_t>(i)] = keptSize(page);
            }
            return true;
        };
    auto read = sourcePages(*src, warnings, {}, take);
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

void rethrowNamingTheSource(const std::string& input_file) {
    try {
        throw;
    } catch (const CopyStopped&) {
        throw;
    } catch (const CopyError& e) {
        throw CopyError::ofFile(input_file, e);
    } catch (const QPDFExc& e) {
        // Its what() names the file again, and in qpdf's words only.
        throw CopyError::ofFile(input_file, reasonFor(e));
    } catch (const std::exception& e) {
        throw CopyError::ofFile(input_file, CopyError("PDF を処理できません", e.what()));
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

std::optional<PageSurvey> surveyOf(const SourceRead& read, bool sizes) {
    if (read.form_failure) return std::nullopt;
    if (!sizes) return PageSurvey{read.N, {}};
    std::vector<PageSize> sizes_of_pages;
    sizes_of_pages.reserve(read.forms.size());
    for (const auto& form : read.forms) sizes_of_pages.push_back(sizeOf(placedBox(form)));
    return PageSurvey{read.N, pagesBySize(sizes_of_pages)};
}

std::vector<UnreadPart> stampedCopy(SourceRead read, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode,
                                    StampingProgress& progress, TemporarySweep* sweep,
                                    long long* pages_cut_off) {
    const std::string input_file = read.file;
    try {
        CopyDocument copy = buildCopy(std::move(read), settings, mode);
        std::vector<UnreadPart> unread = std::move(copy.unread);
        for (auto& part : saveCopy(copy, output_file, progress, Temporary::Unnamed, sweep))
            unread.push_back(std::move(part));
        std::stable_sort(unread.begin(), unread.end(),
                         [](const auto& a, const auto& b) { return a.page < b.page; });
        if (pages_cut_off) *pages_cut_off = copy.pages_cut_off;
        if (copy.pages_cut_off > 0) progress.pagesCutOff(copy.pages_cut_off, copy.N);
        return unread;
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

std::vector<UnreadPart> stampedCopy(const std::string& input_file, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode,
                                    StampingProgress& progress, TemporarySweep* sweep,
                                    long long* pages_cut_off) {
    SourceRead read;
    try {
        read = readSource(input_file, progress);
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
    return stampedCopy(std::move(read), output_file, settings, mode, progress, sweep,
                       pages_cut_off);
}

std::vector<UnreadPart> stampedCopy(const std::string& input_file, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode) {
    StampingProgress nobody_listens;
    return stampedCopy(input_file, output_file, settings, mode, nobody_listens);
}

}  // namespace morvane
