#include "stamping/stamped_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
                  index};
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

// The copy's pages whose source page shows more than the copy's page holds.
long long pagesCutOff(const CopyPages& pages) {
    return std::count_if(pages.forms.begin(), pages.forms.end(), [&](const PageForm& form) {
        return cutOff(placedBox(form), *pages.page_size);
    });
}

// Why qpdf could not read a source, in the run's words, with qpdf's own account in parentheses
// for whoever looks into the file. Files locked only against changes open normally.
std::string reasonFor(const QPDFExc& e) {
    switch (e.getErrorCode()) {
        case qpdf_e_password:
            return "パスワードで保護されているため開けません";
        case qpdf_e_system:
            return "ファイルを読み取れません (" + e.getMessageDetail() + ")";
        case qpdf_e_unsupported:
            return "対応していない形式のため読み取れません (" + e.getMessageDetail() + ")";
        default:
            return "PDF として読み取れません (" + e.getMessageDetail() + ")";
    }
}

}  // namespace

CopyDocument buildCopy(const std::string& input_file, const RunSettings& settings, StampMode mode,
                       RunProgress& progress, std::optional<long long> only_page) {
    const PdfNumberLocale numbers;  // the source's geometry and the stamps' positions
    CopyDocument copy;
    copy.source = openSource(input_file);
    QPDF& src = *copy.source;
    copy.layout = layoutOf(src);
    auto pages = sourcePages(src);
    // A page made for a preview needs no other page's comments and fields drawn and flattened.
    if (only_page)
        for (long long i = 0; i < static_cast<long long>(pages.size()); ++i)
            if (i != *only_page) pages[i].getObjectHandle().removeKey("/Annots");
    // Links stay links; flattening would leave none.
    const std::vector<SourceLink> links = takeLinks(pages);
    flattenVisibleAnnotations(src, pages);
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
    out.shared = [settings, mode, N](const PageSize& page) {
        const auto content = pageContent(settings, mode, settings.start_pg, N, page);
        return SharedContent{content.head, content.tail};
    };
    if (mode != StampMode::Text)
        out.own = [pattern = settings.pg_pattern, start = settings.start_pg, N](long long i) {
            return footerString(pattern, start + i, N);
        };
    out.forms.reserve(only_page ? 1 : pages.size());
    for (long long i = 0; i < N; ++i) {
        if (progress.stopRequested()) throw RunStopped();
        if (!only_page || i == *only_page) out.forms.push_back(pageForm(pages[i], i));
        // Nothing reads the page again. Anything that points at it (a link in some resource)
        // now finds nothing, so no source page, with its annotations and its tree, is pulled
        // into the copy; and its memory goes back before the pages' contents are read.
        src.replaceObject(pages[i].getObjectHandle().getObjGen(), QPDFObjectHandle::newNull());
    }
    keepLinks(src, pages, links, out);
    if (!only_page) keepDocumentNavigation(src, pages, settings, mode, out);
    if (out.page_size) copy.pages_cut_off = pagesCutOff(out);
    return copy;
}

void saveCopy(const CopyDocument& copy, const std::string& output_file, RunProgress& progress,
              Temporary first_choice) {
    saveIntoPlace(
        output_file,
        [&](FILE* file) {
            // A write that fails leaves its error on the stream, where the save finds it.
            writeCopyFile(
                copy.pages, copy.layout,
                [file](std::string_view bytes) {
                    std::fwrite(bytes.data(), 1, bytes.size(), file);
                },
                progress);
        },
        first_choice);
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
        throw CopyError(input_file + ": " + e.what());
    } catch (const QPDFExc& e) {
        // Its what() names the file again, and in qpdf's words only.
        throw CopyError(input_file + ": " + reasonFor(e));
    } catch (const std::exception& e) {
        throw CopyError(input_file + ": PDF を処理できません (" + e.what() + ")");
    }
}

void stampedCopy(const std::string& input_file, const std::string& output_file,
                 const RunSettings& settings, StampMode mode, RunProgress& progress) {
    try {
        const CopyDocument copy = buildCopy(input_file, settings, mode, progress);
        saveCopy(copy, output_file, progress);
        if (copy.pages_cut_off > 0) progress.pagesCutOff(copy.pages_cut_off, copy.N);
    } catch (...) {
        rethrowNamingTheSource(input_file);
    }
}

void stampedCopy(const std::string& input_file, const std::string& output_file,
                 const RunSettings& settings, StampMode mode) {
    RunProgress nobody_listens;
    stampedCopy(input_file, output_file, settings, mode, nobody_listens);
}

}  // namespace morvane
