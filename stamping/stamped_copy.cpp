#include "stamping/stamped_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string_view>

#include "stamping/appearances/appearances.h"
#include "stamping/copy_document.h"
#include "stamping/navigation.h"
#include "stamping/pdf/copy_writer.h"
#include "stamping/pdf/number_locale.h"
#include "stamping/pdf/page_geometry.h"
#include "stamping/pdf/save_copy.h"
#include "stamping/pdf/source_document.h"
#include "stamping/text_label.h"

namespace morvane {

namespace {

// A4 in millimetres, whose thirds decide how a stamp keeps its place on a page of another size.
constexpr int kA4WidthMm = 210, kA4HeightMm = 297;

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

// A page's content in three parts: what every page of the copy draws alike before its number
// (the form, the label, the number's font and place), the page's own number, and the operators
// that end it. The first and last are written once and shared by all pages, so each page adds
// only its number's string.
struct PageContent {
    std::string head, own, tail;
};

// The page number as a PDF string.
std::string footerString(const std::string& pg_pattern, long long page_num, long long N) {
    return "(" + footerText(page_num, pg_pattern, N) + ")";
}

// On a page of its own size a stamp keeps its relation to the page's edges: a position in the
// left, middle or right third of A4's width keeps its distance from the page's left edge, centre
// or right edge, and likewise for the height. Its shift along one side, in points:
double shiftAlong(int mm, int a4_mm, double a4_points, double page_points) {
    const long long thirds = 3LL * mm;
    if (thirds < a4_mm) return 0;
    if (thirds < 2LL * a4_mm) return (page_points - a4_points) / 2;
    return page_points - a4_points;
}

Shift shiftOn(const PageSize& page, int x_mm, int y_mm) {
    return {shiftAlong(x_mm, kA4WidthMm, kA4.width, page.width),
            shiftAlong(y_mm, kA4HeightMm, kA4.height, page.height)};
}

PageContent pageContent(const RunSettings& settings, StampMode mode, long long page_num,
                        long long N, const PageSize& page) {
    const std::string footer = footerString(settings.pg_pattern, page_num, N);
    const std::string number = textLine("F1", settings.font_size2, settings.x2, settings.y2, footer,
                                        shiftOn(page, settings.x2, settings.y2));
    const std::string label =
        labelOperators(settings, "F2", shiftOn(page, settings.x1, settings.y1));
    std::string content = std::string(kPageFormName) + " Do\n";
    switch (mode) {
        case StampMode::PageNumbers:
            content += "q 0 0 0 RG\n" + number + "Q\n";
            break;
        case StampMode::Text:
            content += label;
            break;
        case StampMode::TextAndPageNumbers:
            content += "q 0 0 0 RG\n" + label + number + "Q\n";
            break;
    }
    if (mode == StampMode::Text) return {content, "", ""};
    // The number is the last string of the content; the label's string is written in hex.
    const auto at = content.rfind(footer);
    return {content.substr(0, at), footer, content.substr(at + footer.size())};
}

// The label leaves the content that pages of a size share and opens the first page's own part;
// the other pages' own parts start where it ended. The label is whole operators, so each stream
// still ends between two of them. What follows the label is cut once for each size of page.
void labelOnFirstPageOnly(CopyPages& out, const RunSettings& settings) {
    struct Cut {
        std::string label, after_label;
    };
    auto cuts = std::make_shared<std::map<PageSize, Cut>>();
    auto cutFor = [cuts, shared = out.shared, settings](const PageSize& page) -> const Cut& {
        auto [at, added] = cuts->try_emplace(page);
        if (added) {
            const std::string head = shared(page).head;
            at->second.label =
                labelOperators(settings, "F2", shiftOn(page, settings.x1, settings.y1));
            const auto from = head.find(at->second.label);
            at->second.after_label = head.substr(from + at->second.label.size());
        }
        return at->second;
    };
    out.shared = [cutFor, shared = out.shared](const PageSize& page) {
        SharedContent content = shared(page);
        content.head.resize(content.head.size() - cutFor(page).label.size() -
                            cutFor(page).after_label.size());
        return content;
    };
    out.own = [cutFor, number = std::move(out.own)](long long i, const PageSize& page) {
        const Cut& cut = cutFor(page);
        return (i == 0 ? cut.label : std::string()) + cut.after_label +
               (number ? number(i, page) : "");
    };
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
    void at(long long j, long long N) {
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
    readPageTree(src, [&](long long j, long long N) { reading.at(j, 2 * N); });
    auto [pages, unread] = sourcePages(src, *copy.warnings);
    copy.unread = std::move(unread);
    // A page made for a preview needs no other page's comments and fields drawn and flattened.
    if (only_page)
        for (long long i = 0; i < static_cast<long long>(pages.size()); ++i)
            if (i != *only_page) pages[i].getObjectHandle().removeKey("/Annots");
    // Links stay links; flattening would leave none.
    const std::vector<SourceLink> links = takeLinks(pages);
    flattenVisibleAnnotations(src, pages);
    copy.warnings->collect();
    const long long N = static_cast<long long>(pages.size());
    copy.N = N;

    // The stamps' fonts are new objects, made in a document of their own: qpdf examines every
    // object of a document when the first new one is added to it.
    copy.stamps = std::make_unique<QPDF>();
    QPDF& stamps = *copy.stamps;
    stamps.emptyPDF();
    auto fonts = QPDFObjectHandle::newDictionary();
    if (mode != StampMode::Text)
        fonts.replaceKey("/F1", stamps.makeIndirectObject(QPDFObjectHandle::parse(
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")));
    if (mode != StampMode::PageNumbers) {
        fonts.replaceKey("/F2", addLabelFont(stamps, settings.insert_text));
        copy.layout.minimum_versions.push_back("1.5");  // the label's UTF-16 encoding came with 1.5
    }

    // The copy holds the page forms and what they use, with the layers' visibility, the links,
    // outline and information of the source, and nothing else of it (form fields, its pages).
    CopyPages& out = copy.pages;
    if (settings.options.keep_page_size) out.page_size.reset();
    out.fonts = stamps.makeIndirectObject(fonts);
    // Without them, content of a layer that the source hides would show on the copy.
    if (src.getRoot().hasKey("/OCProperties")) out.layers = src.getRoot().getKey("/OCProperties");
    const long long total = settings.pg_total.value_or(N);
    out.shared = [settings, mode, total](const PageSize& page) {
        const auto content = pageContent(settings, mode, settings.start_pg, total, page);
        return SharedContent{content.head, content.tail};
    };
    if (mode != StampMode::Text)
        out.own = [pattern = settings.pg_pattern, start = settings.start_pg, total](
                      long long i, const PageSize&) {
            return footerString(pattern, start + i, total);
        };
    if (settings.options.label_first_page_only && mode != StampMode::PageNumbers)
        labelOnFirstPageOnly(out, settings);
    out.forms.reserve(only_page ? 1 : pages.size());
    for (long long i = 0; i < N; ++i) {
        reading.at(N + i + 1, 2 * N);
        if (!only_page || i == *only_page) out.forms.push_back(pageForm(pages[i], i));
        // Nothing reads the page again. Anything that points at it (a link in some resource)
        // now finds nothing, so no source page, with its annotations and its tree, is pulled
        // into the copy; and its memory goes back before the pages' contents are read.
        const QPDFObjGen page = pages[i].getObjectHandle().getObjGen();
        copy.left_out.insert(page);
        src.replaceObject(page, QPDFObjectHandle::newNull());
    }
    keepLinks(src, pages, links, out);
    if (!only_page) keepDocumentNavigation(src, pages, settings, mode, out);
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
        if (!gap.keys_lost && copy_.left_out.count(og)) return;
        auto detail = gap.keys_lost ? copy_.warnings->describe(og, "a key could not be read")
                                    : copy_.warnings->unread(og);
        if (detail) unread.push_back({gap.page, std::move(*detail)});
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

long long sourcePageCount(const std::string& input_file) {
    try {
        // The pages as a copy takes them, from the page tree alone: nothing is flattened or
        // turned into a form.
        auto src = openSource(input_file);
        ReadWarnings warnings(*src);
        return static_cast<long long>(sourcePages(*src, warnings).pages.size());
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

std::string footerText(long long page_num, const std::string& pg_pattern, long long N) {
    std::string text = std::to_string(page_num);
    if (pg_pattern == "#/#") text += "/" + std::to_string(N);
    return text;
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
                                    RunProgress& progress, TemporarySweep* sweep) {
    try {
        const CopyDocument copy = buildCopy(input_file, settings, mode, progress);
        std::vector<UnreadPart> unread = copy.unread;
        for (auto& part : saveCopy(copy, output_file, progress, Temporary::Unnamed, sweep))
            unread.push_back(std::move(part));
        std::stable_sort(unread.begin(), unread.end(),
                         [](const auto& a, const auto& b) { return a.page < b.page; });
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
