#include "stamping/stamped_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <string_view>

#include "stamping/appearances/appearances.h"
#include "stamping/copy_document.h"
#include "stamping/navigation.h"
#include "stamping/numbering.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/number_locale.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/save_copy.h"
#include "stamping/pdf/source_document.h"
#include "stamping/text_label.h"

namespace morvane {

namespace {

// A source page as the form that draws it: the part a viewer shows, upright, at its physical
// size and with its lower-left corner at the origin.
PageForm pageForm(QPDFPageObjectHelper& page, long long index) {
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
                  std::nullopt,
                  inheritedAttribute(page, "/Resources"),
                  dict.hasKey("/Group") ? dict.getKey("/Group") : QPDFObjectHandle::newNull(),
                  index,
                  dict.getObjGen()};
    if (!(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0)) form.matrix = m;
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
    explicit SourceReading(RunProgress& progress) : progress_(progress) {}
    // About j of N steps are done. In floating point: a damaged page tree may count pages by
    // the trillion, and a hundred times that overflows a whole number.
    void at(double j, double N) {
        if (progress_.stopRequested()) throw RunStopped();
        const int percent = N > 0 ? static_cast<int>(100 * j / N) : 0;
        if (percent != told_) progress_.sourceRead(told_ = percent);
    }

  private:
    RunProgress& progress_;
    int told_ = -1;
};

}  // namespace

CopyDocument buildCopy(const std::string& input_file, const RunSettings& settings, StampMode mode,
                       RunProgress& progress, std::optional<long long> only_page) {
    const PdfNumberLocale numbers;  // the source's geometry and the stamps' positions
    CopyDocument copy;
    copy.source = openSource(input_file);
    QPDF& src = *copy.source;
    copy.warnings = std::make_unique<ReadWarnings>(src);
    copy.layout = layoutOf(src);
    SourceReading reading(progress);
    auto [pages, unread] =
        sourcePages(src, *copy.warnings, [&](long long j, long long N) { reading.at(j, 2.0 * N); });
    copy.unread = std::move(unread);
    // A page made for a preview needs no other page's comments and fields drawn and flattened.
    if (only_page)
        for (long long i = 0; i < static_cast<long long>(pages.size()); ++i)
            if (i != *only_page) pages[i].getObjectHandle().removeKey("/Annots");
    // Links stay links; flattening would leave none.
    const std::vector<SourceLink> links = takeLinks(pages, *copy.warnings, copy.unread);
    flattenVisibleAnnotations(src, pages);
    copy.warnings->collect();
    const long long N = static_cast<long long>(pages.size());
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
    out.forms.reserve(only_page ? 1 : pages.size());
    for (long long i = 0; i < N; ++i) {
        reading.at(N + i + 1, 2.0 * N);
        if (!only_page || i == *only_page) out.forms.push_back(pageForm(pages[i], i));
        // Nothing reads the page again. Anything that points at it (a link in some resource)
        // now finds nothing, so no source page, with its annotations and its tree, is pulled
        // into the copy; and its memory goes back before the pages' contents are read.
        src.replaceObject(pages[i].getObjectHandle().getObjGen(), QPDFObjectHandle::newNull());
    }
    copy.source_pages = pageIndex(pages);
    // A preview's page needs no outline, information or page labels.
    keepNavigation(src, copy.source_pages, links, settings, mode, !only_page, *copy.warnings,
                   copy.unread, out);
    if (out.page_size) copy.pages_cut_off = pagesCutOff(out);
    return copy;
}

namespace {

// Passes the writer's news on to the run, and notes the source objects the copy holds as null
// or with lost keys because qpdf could not read them.
class NotingGaps : public CopyProgress {
  public:
    NotingGaps(const CopyDocument& copy, RunProgress& progress)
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
    RunProgress& progress_;
};

}  // namespace

std::vector<UnreadPart> saveCopy(const CopyDocument& copy, const std::string& output_file,
                                 RunProgress& progress, Temporary first_choice,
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

PageSurvey surveySource(const std::string& input_file, bool sizes) {
    try {
        // The pages as a copy takes them, from the page tree alone: nothing is flattened or
        // turned into a form.
        auto src = openSource(input_file);
        ReadWarnings warnings(*src);
        auto pages = sourcePages(*src, warnings).pages;
        return {static_cast<long long>(pages.size()),
                sizes ? pagesBySize(pages) : std::vector<PagesOfSize>{}};
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

long long sourcePageCount(const std::string& input_file) {
    return surveySource(input_file, false).N;
}

void rethrowNamingTheSource(const std::string& input_file) {
    try {
        throw;
    } catch (const RunStopped&) {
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

std::vector<UnreadPart> stampedCopy(const std::string& input_file, const std::string& output_file,
                                    const RunSettings& settings, StampMode mode,
                                    RunProgress& progress, TemporarySweep* sweep,
                                    long long* pages_cut_off) {
    try {
        CopyDocument copy = buildCopy(input_file, settings, mode, progress);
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
                                    const RunSettings& settings, StampMode mode) {
    RunProgress nobody_listens;
    return stampedCopy(input_file, output_file, settings, mode, nobody_listens);
}

}  // namespace morvane
