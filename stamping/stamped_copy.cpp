#include "stamping/stamped_copy.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "stamping/appearances.h"
#include "stamping/copy_document.h"
#include "stamping/page_geometry.h"
#include "stamping/save_copy.h"
#include "stamping/source_document.h"
#include "stamping/text_label.h"

namespace morvane {

namespace {

// Every copy's pages are A4 portrait, in points.
constexpr const char* kA4MediaBox = "[0 0 595.28 841.89]";

// A form concatenated from a page's several content streams is new data, and the writer leaves
// streams as it finds them: it is compressed here, piece by piece as the copy is written, so a
// page's content is never held whole in memory. It reads the streams themselves, not the page.
// A stream that cannot be decoded fails the copy, naming the page, rather than giving a copy
// that silently misses part of the page.
// The writer passes that failure on inside an English message of its own, so it is also kept
// in `failure` for the copy to report as it is.
class CompressedContents : public QPDFObjectHandle::StreamDataProvider {
  public:
    CompressedContents(QPDFObjectHandle contents, long long index,
                       std::shared_ptr<std::exception_ptr> failure)
        : contents_(contents), index_(index), failure_(std::move(failure)) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* out) override {
        Pl_Flate flate("page form", out, Pl_Flate::a_deflate);
        std::string all;
        try {
            contents_.pipeContentStreams(&flate, "page content", all);
        } catch (const std::exception& e) {
            *failure_ = std::make_exception_ptr(CopyError(
                std::to_string(index_ + 1) + " ページ目の内容を読み取れません (" + e.what() + ")"));
            std::rethrow_exception(*failure_);
        }
        flate.finish();
    }

  private:
    QPDFObjectHandle contents_;
    long long index_;
    std::shared_ptr<std::exception_ptr> failure_;
};

// What the page forms of one copy share: the content streams already made into forms, and the
// bounding box and placement of each page geometry, built once. A bounding box is an object of
// its own that forms refer to, which costs each page a few bytes instead of a whole array (about
// 1% of a copy of many short pages); a placement is written inline.
struct SharedFormParts {
    std::set<QPDFObjGen> used_streams;
    bool compressed_forms = false;  // some page's content was concatenated and compressed
    std::shared_ptr<std::exception_ptr> unreadable_page = std::make_shared<std::exception_ptr>();
    std::map<std::array<double, 4>, QPDFObjectHandle> boxes;
    std::map<std::array<double, 6>, QPDFObjectHandle> placements;
};

// Turns a source page into a form XObject in the source document. A page whose content is one
// stream not used before becomes that stream itself, so its bytes pass to the copy untouched;
// otherwise the content is concatenated into a new stream.
QPDFObjectHandle pageForm(QPDFPageObjectHelper& page, long long index, SharedFormParts& shared) {
    auto contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isArray() && contents.getArrayNItems() == 1) contents = contents.getArrayItem(0);
    QPDFObjectHandle form;
    if (contents.isStream() && contents.isIndirect() &&
        shared.used_streams.insert(contents.getObjGen()).second) {
        form = contents;
    } else {
        form = page.getFormXObjectForPage(false);
        shared.compressed_forms = true;
        form.replaceStreamData(
            std::make_shared<CompressedContents>(page.getObjectHandle().getKey("/Contents"), index,
                                                 shared.unreadable_page),
            QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    }
    const Box v = visibleBox(page);
    auto dict = form.getDict();
    // Only the keys a form needs: with thousands of pages, every optional key (/Type,
    // /FormType, an identity /Matrix) costs memory and a visible share of the copy's size.
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // Readers take pages up to some 10^9 points (14,400 units of at most 75,000 points); past
    // that a number no longer reads back as one, so such a page is refused, not written.
    const auto m = placement(v, rotation(page), userUnit(page));
    for (double x : {m.a, m.b, m.c, m.d, m.e, m.f, v.llx, v.lly, v.urx, v.ury})
        if (!(std::abs(x) <= 1e10)) throw CopyError("ページの大きさが扱える範囲を超えています");
    auto& box = shared.boxes[{v.llx, v.lly, v.urx, v.ury}];
    if (!box.isInitialized())
        box = form.getOwningQPDF()->makeIndirectObject(QPDFObjectHandle::newArray(
            QPDFObjectHandle::Rectangle(v.llx, v.lly, v.urx, v.ury)));
    dict.replaceKey("/BBox", box);
    if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0) {
        dict.removeKey("/Matrix");
    } else {
        auto& matrix = shared.placements[{m.a, m.b, m.c, m.d, m.e, m.f}];
        if (!matrix.isInitialized()) matrix = QPDFObjectHandle::newArray(m);
        dict.replaceKey("/Matrix", matrix);
    }
    auto resources = page.getAttribute("/Resources", false);
    dict.replaceKey("/Resources",
                    resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
    auto group = page.getObjectHandle().getKey("/Group");
    if (group.isDictionary()) dict.replaceKey("/Group", group);
    return form;
}

// A page's content in three parts: what every page of the copy draws alike before its number
// (the form, the label, the number's font and place), the page's own number, and the operators
// that end it. The first and last are written once and shared by all pages, so each page adds
// only its number's string.
struct PageContent {
    std::string head, own, tail;
};

PageContent pageContent(const RunSettings& settings, StampMode mode, long long page_num,
                        long long N) {
    const std::string footer = "(" + footerText(page_num, settings.pg_pattern, N) + ")";
    const std::string number = textLine("F1", settings.font_size2, settings.x2, settings.y2, footer);
    std::string content = "/Fx0 Do\n";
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

void writeCopy(const std::string& input_file, const std::string& output_file,
               const RunSettings& settings, StampMode mode, RunProgress& progress) {
    const CopyDocument copy = buildCopy(input_file, settings, mode, progress);
    writeReportingPages(copy, [&] {
        saveIntoPlace(*copy.pdf, output_file, copy.layout, copy.N, progress);
    });
}

}  // namespace

CopyDocument buildCopy(const std::string& input_file, const RunSettings& settings,
                       StampMode mode, RunProgress& progress, std::optional<long long> only_page) {
    auto source = openSource(input_file);
    QPDF& src = *source;
    FileLayout layout = layoutOf(src);
    auto pages = sourcePages(src);
    flattenVisibleAnnotations(src, pages);
    const long long N = static_cast<long long>(pages.size());

    // The copy is the source's own document given a new catalog and page tree that reach only
    // the page forms: the writer then takes the forms' bytes straight from the file, and no
    // object is copied in memory. The rest of the source (outline, form fields, information,
    // its pages) is no longer reachable from the new trailer and is not written.
    QPDF& out = src;
    auto fonts = QPDFObjectHandle::newDictionary();
    if (mode != StampMode::Text)
        fonts.replaceKey("/F1", out.makeIndirectObject(QPDFObjectHandle::parse(
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")));
    if (mode != StampMode::PageNumbers) {
        fonts.replaceKey("/F2", addLabelFont(out, settings.insert_text));
        layout.minimum_versions.push_back("1.5");  // the label's UTF-16 encoding came with 1.5
    }
    fonts = out.makeIndirectObject(fonts);

    auto tree = out.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
    auto media_box = QPDFObjectHandle::parse(kA4MediaBox);
    auto kids = QPDFObjectHandle::newArray();
    QPDFObjectHandle head, tail;  // the content every page shares
    SharedFormParts shared;
    for (long long i = 0; i < N; ++i) {
        if (only_page && i != *only_page) continue;
        if (progress.stopRequested()) throw RunStopped();
        auto form = pageForm(pages[i], i, shared);
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fx0", form}}));
        resources.replaceKey("/Font", fonts);
        auto page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", tree);
        page.replaceKey("/MediaBox", media_box);
        page.replaceKey("/Resources", resources);
        auto content = pageContent(settings, mode, settings.start_pg + i, N);
        if (!head.isInitialized()) {
            head = out.newStream(content.head);
            tail = out.newStream(content.tail);
        }
        page.replaceKey("/Contents",
                        content.own.empty()
                            ? head
                            : QPDFObjectHandle::newArray({head, out.newStream(content.own), tail}));
        kids.appendItem(out.makeIndirectObject(page));
    }
    if (shared.compressed_forms) layout.minimum_versions.push_back("1.2");  // Flate came with 1.2
    // Not every viewer opens a document without pages, so a source without any gets one blank
    // page: there is no source page to number or label.
    if (N == 0) {
        auto page = QPDFObjectHandle::parse("<< /Type /Page /Resources << >> >>");
        page.replaceKey("/Parent", tree);
        page.replaceKey("/MediaBox", media_box);
        page.replaceKey("/Contents", out.newStream(std::string()));
        kids.appendItem(out.makeIndirectObject(page));
    }
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
    // Anything that still points at a source page (a link in some resource) now finds nothing,
    // so no source page, with its annotations and its tree, is pulled into the copy.
    for (auto& page : pages)
        out.replaceObject(page.getObjectHandle().getObjGen(), QPDFObjectHandle::newNull());
    auto catalog = out.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Catalog >>"));
    catalog.replaceKey("/Pages", tree);
    auto trailer = out.getTrailer();
    for (const auto& key : trailer.getKeys()) trailer.removeKey(key);
    trailer.replaceKey("/Root", catalog);
    // The writer fills in /Size, but only where the trailer has the key.
    trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    return {std::move(source), layout, N, shared.unreadable_page};
}

void writeReportingPages(const CopyDocument& copy, const std::function<void()>& write) {
    try {
        write();
    } catch (const CopyError&) {
        throw;
    } catch (const RunStopped&) {
        throw;
    } catch (...) {
        if (*copy.unreadable_page) std::rethrow_exception(*copy.unreadable_page);
        throw;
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
        writeCopy(input_file, output_file, settings, mode, progress);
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
