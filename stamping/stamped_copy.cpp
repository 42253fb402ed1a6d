#include "stamping/stamped_copy.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <vector>

#include "stamping/appearances.h"
#include "stamping/copy_writer.h"
#include "stamping/page_geometry.h"
#include "stamping/save_copy.h"
#include "stamping/source_reader.h"
#include "stamping/text_label.h"

namespace morvane {

namespace {

// Every copy's pages are A4 portrait, in points.
constexpr const char* kA4MediaBox = "[0 0 595.28 841.89]";

// A source page as the form that draws it: the part a viewer shows, upright, at its physical
// size and with its lower-left corner at the origin.
PageForm pageForm(QPDFPageObjectHelper& page) {
    const Box v = visibleBox(page);
    // Readers take pages up to some 10^9 points (14,400 units of at most 75,000 points); past
    // that a number no longer reads back as one, so such a page is refused, not written.
    const auto m = placement(v, rotation(page), userUnit(page));
    for (double x : {m.a, m.b, m.c, m.d, m.e, m.f, v.llx, v.lly, v.urx, v.ury})
        if (!(std::abs(x) <= 1e10)) throw CopyError("ページの大きさが扱える範囲を超えています");
    auto dict = page.getObjectHandle();
    // Only keys that are there are asked for: qpdf makes a new object for each one missing.
    PageForm form{dict.getKey("/Contents"), v, std::nullopt, inheritedAttribute(page, "/Resources"),
                  dict.hasKey("/Group") ? dict.getKey("/Group") : QPDFObjectHandle::newNull()};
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
std::string footerString(const RunSettings& settings, long long page_num, long long N) {
    return "(" + footerText(page_num, settings.pg_pattern, N) + ")";
}

PageContent pageContent(const RunSettings& settings, StampMode mode, long long page_num,
                        long long N) {
    const std::string footer = footerString(settings, page_num, N);
    const std::string number = textLine("F1", settings.font_size2, settings.x2, settings.y2, footer);
    std::string content = std::string(kPageFormName) + " Do\n";
    switch (mode) {
        case StampMode::PageNumbers: content += "q 0 0 0 RG\n" + number + "Q\n"; break;
        case StampMode::Text: content += labelOperators(settings, "F2"); break;
        case StampMode::TextAndPageNumbers:
            content += "q 0 0 0 RG\n" + labelOperators(settings, "F2") + number + "Q\n";
            break;
    }
    if (mode == StampMode::Text) return {content, "", ""};
    // The number is the last string of the content; the label's string is written in hex.
    const auto at = content.rfind(footer);
    return {content.substr(0, at), footer, content.substr(at + footer.size())};
}

// Files locked only against changes open normally; a file that needs a password to be read is
// refused, saying so.
void openSource(QPDF& src, const std::string& input_file) {
    try {
        src.processInputSource(openForReading(input_file));
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw CopyError("パスワードで保護されているため開けません");
        throw CopyError("PDF として読み取れません (" + e.getMessageDetail() + ")");
    }
}

void writeCopy(const std::string& input_file, const std::string& output_file,
               const RunSettings& settings, StampMode mode, RunProgress& progress) {
    QPDF src;
    src.setSuppressWarnings(true);  // repairs are reported by qpdf; they are not ours to print
    openSource(src, input_file);
    FileLayout layout = layoutOf(src);
    auto pages = QPDFPageDocumentHelper(src).getAllPages();
    flattenVisibleAnnotations(src, pages);
    const long long N = static_cast<long long>(pages.size());

    // The stamps' fonts are new objects, made in a document of their own: qpdf examines every
    // object of a document when the first new one is added to it.
    QPDF stamps;
    stamps.emptyPDF();
    auto fonts = QPDFObjectHandle::newDictionary();
    if (mode != StampMode::Text)
        fonts.replaceKey("/F1", stamps.makeIndirectObject(QPDFObjectHandle::parse(
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")));
    if (mode != StampMode::PageNumbers) {
        fonts.replaceKey("/F2", addLabelFont(stamps, settings.insert_text));
        layout.minimum_versions.push_back("1.5");  // the label's UTF-16 encoding came with 1.5
    }

    // The copy holds the page forms and what they use, and nothing else of the source (outline,
    // form fields, information, its pages).
    CopyPages copy;
    copy.media_box = kA4MediaBox;
    copy.fonts = stamps.makeIndirectObject(fonts);
    const auto content = pageContent(settings, mode, settings.start_pg, N);
    copy.head = content.head;
    copy.tail = content.tail;
    if (!content.own.empty())
        copy.own = [&](long long i) { return footerString(settings, settings.start_pg + i, N); };
    copy.forms.reserve(pages.size());
    for (auto& page : pages) {
        if (progress.stopRequested()) throw RunStopped();
        copy.forms.push_back(pageForm(page));
        // Nothing reads the page again. Anything that points at it (a link in some resource)
        // now finds nothing, so no source page, with its annotations and its tree, is pulled
        // into the copy; and its memory goes back before the pages' contents are read.
        src.replaceObject(page.getObjectHandle().getObjGen(), QPDFObjectHandle::newNull());
    }
    saveIntoPlace(output_file, [&](FILE* file) { writeCopyFile(copy, layout, file, progress); });
}

}  // namespace

std::string footerText(long long page_num, const std::string& pg_pattern, long long N) {
    std::string text = std::to_string(page_num);
    if (pg_pattern == "#/#") text += "/" + std::to_string(N);
    return text;
}

void stampedCopy(const std::string& input_file, const std::string& output_file,
                 const RunSettings& settings, StampMode mode, RunProgress& progress) {
    try {
        writeCopy(input_file, output_file, settings, mode, progress);
    } catch (const RunStopped&) {
        throw;
    } catch (const std::exception& e) {
        throw CopyError(input_file + ": " + e.what());
    }
}

void stampedCopy(const std::string& input_file, const std::string& output_file,
                 const RunSettings& settings, StampMode mode) {
    RunProgress nobody_listens;
    stampedCopy(input_file, output_file, settings, mode, nobody_listens);
}

}  // namespace morvane
