#include "stamping/stamped_copy.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "stamping/text_label.h"

namespace morvane {

namespace {

// Every copy's pages are A4 portrait, in points.
constexpr const char* kA4MediaBox = "[0 0 595.28 841.89]";

struct Box {
    double llx, lly, urx, ury;
    bool empty() const { return urx <= llx || ury <= lly; }
};

std::optional<Box> boxOf(QPDFObjectHandle h) {
    if (!h.isRectangle()) return std::nullopt;
    const auto r = h.getArrayAsRectangle();
    return Box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
               std::max(r.lly, r.ury)};
}

// What a viewer shows: the CropBox clipped to the MediaBox. Viewers fall back to the MediaBox
// when the two do not overlap, and to US Letter when the MediaBox is missing or has no area.
Box visibleBox(QPDFPageObjectHelper& page) {
    constexpr Box letter{0, 0, 612, 792};
    Box media = boxOf(page.getAttribute("/MediaBox", false)).value_or(letter);
    if (media.empty()) media = letter;
    const auto crop = boxOf(page.getAttribute("/CropBox", false));
    if (!crop) return media;
    const Box clipped{std::max(media.llx, crop->llx), std::max(media.lly, crop->lly),
                      std::min(media.urx, crop->urx), std::min(media.ury, crop->ury)};
    return clipped.empty() ? media : clipped;
}

int rotation(QPDFPageObjectHelper& page) {
    auto r = page.getAttribute("/Rotate", false);
    if (!r.isInteger()) return 0;
    const long long degrees = ((r.getIntValue() % 360) + 360) % 360;
    return degrees % 90 == 0 ? static_cast<int>(degrees) : 0;
}

double userUnit(QPDFPageObjectHelper& page) {
    auto u = page.getObjectHandle().getKey("/UserUnit");
    double unit = u.isNumber() ? u.getNumericValue() : 1.0;
    return unit > 0 ? unit : 1.0;
}

// Maps the visible box, turned upright as a viewer shows it and at its physical size, onto the
// output page with its lower-left corner at the origin.
QPDFObjectHandle::Matrix placement(const Box& v, int degrees, double unit) {
    QPDFObjectHandle::Matrix m;
    switch (degrees) {
        case 90: m = {0, -1, 1, 0, -v.lly, v.urx}; break;
        case 180: m = {-1, 0, 0, -1, v.urx, v.ury}; break;
        case 270: m = {0, 1, -1, 0, v.ury, -v.llx}; break;
        default: m = {1, 0, 0, 1, -v.llx, -v.lly}; break;
    }
    return {m.a * unit, m.b * unit, m.c * unit, m.d * unit, m.e * unit, m.f * unit};
}

// Turns a source page into a form XObject in the source document. A page whose content is one
// stream not used before becomes that stream itself, so its bytes pass to the copy untouched;
// otherwise the content is concatenated into a new stream.
QPDFObjectHandle pageForm(QPDFPageObjectHelper& page, std::set<QPDFObjGen>& used_streams) {
    auto contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isArray() && contents.getArrayNItems() == 1) contents = contents.getArrayItem(0);
    QPDFObjectHandle form;
    if (contents.isStream() && contents.isIndirect() &&
        used_streams.insert(contents.getObjGen()).second) {
        form = contents;
    } else {
        form = page.getFormXObjectForPage(false);
        // qpdf joins the streams only when the copy is written; join them now so an
        // undecodable stream is found while the page is still known.
        form.replaceStreamData(form.getStreamData(), QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
    }
    const Box v = visibleBox(page);
    auto dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/FormType", QPDFObjectHandle::newInteger(1));
    dict.replaceKey("/BBox", QPDFObjectHandle::newArray(
                                 QPDFObjectHandle::Rectangle(v.llx, v.lly, v.urx, v.ury)));
    dict.replaceKey("/Matrix",
                    QPDFObjectHandle::newArray(placement(v, rotation(page), userUnit(page))));
    auto resources = page.getAttribute("/Resources", false);
    dict.replaceKey("/Resources",
                    resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
    auto group = page.getObjectHandle().getKey("/Group");
    if (group.isDictionary()) dict.replaceKey("/Group", group);
    return form;
}

// Opens input_file as a reader would without asking for a password: files locked only against
// changes open normally; a file that needs a password to be read is refused, saying so.
void openSource(QPDF& src, const std::string& input_file) {
    try {
        src.processFile(input_file.c_str());
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw CopyError("パスワードで保護されているため開けません");
        throw CopyError("PDF として読み取れません (" + e.getMessageDetail() + ")");
    }
}

// A form that asks the viewer to build its fields' appearances gets them built here, since qpdf
// leaves such fields out when flattening.
void generateFieldAppearances(QPDF& src) {
    QPDFAcroFormDocumentHelper forms(src);
    if (!forms.getNeedAppearances()) return;
    forms.generateAppearancesIfNeeded();
    // qpdf fills in a generated appearance through a filter that runs only when its writer saves
    // this same document; the copy takes stream data from the source, so store the text now.
    for (auto& page : QPDFPageDocumentHelper(src).getAllPages())
        for (auto& widget : forms.getWidgetAnnotationsForPage(page)) {
            auto appearance = widget.getAppearanceStream("/N");
            if (appearance.isStream() &&
                forms.getFieldForAnnotation(widget).getFieldType() != "/Btn")
                appearance.replaceStreamData(appearance.getStreamData(),
                                             QPDFObjectHandle::newNull(),
                                             QPDFObjectHandle::newNull());
        }
}

// Annotations a viewer shows (filled form fields, comments, stamps) become part of the page;
// hidden and no-view annotations stay out, as in a viewer.
void flattenVisibleAnnotations(QPDF& src) {
    // qpdf places no-rotate annotations by the page's own /Rotate, so inherited values go down.
    src.pushInheritedAttributesToPage();
    generateFieldAppearances(src);
    QPDFPageDocumentHelper(src).flattenAnnotations(0, an_hidden | an_no_view);
}

// The page form, or a failure naming the page whose content cannot be read (an undecodable
// content stream), rather than a copy missing part of the page.
QPDFObjectHandle readablePageForm(QPDFPageObjectHelper& page, long long index,
                                  std::set<QPDFObjGen>& used_streams) {
    try {
        return pageForm(page, used_streams);
    } catch (const std::exception& e) {
        throw CopyError(std::to_string(index + 1) + " ページ目の内容を読み取れません (" +
                        e.what() + ")");
    }
}

std::string pageContent(const RunSettings& settings, StampMode mode, long long page_num,
                        long long N) {
    const std::string number = textLine("F1", settings.font_size2, settings.x2, settings.y2,
                                        "(" + footerText(page_num, settings.pg_pattern, N) + ")");
    std::string content = "/Fx0 Do\n";
    switch (mode) {
        case StampMode::PageNumbers: content += "q 0 0 0 RG\n" + number + "Q\n"; break;
        case StampMode::Text: content += labelOperators(settings, "F2"); break;
        case StampMode::TextAndPageNumbers:
            content += "q 0 0 0 RG\n" + labelOperators(settings, "F2") + number + "Q\n";
            break;
    }
    return content;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes out to a temporary file beside output_file and renames it over output_file only once
// complete, so a failure never leaves a partial copy and never harms an existing file. A link
// at output_file is replaced, not written through. The temporary name does not end in ".pdf",
// so a file left by a killed process is never taken for a source.
void saveAtomically(QPDF& out, const std::string& output_file) {
    const auto folder = std::filesystem::path(output_file).parent_path();
    std::string temp = (folder / ".morvane-XXXXXX").native();
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw CopyError(errnoText("一時ファイルを作れません (" + folder.native() + ")"));
    try {
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            close(fd);
            throw CopyError(errnoText("一時ファイルを開けません"));
        }
        try {
            QPDFWriter writer(out);
            writer.setOutputFile(temp.c_str(), file, false);
            writer.setDecodeLevel(qpdf_dl_none);  // pass source streams through as they are
            writer.setObjectStreamMode(qpdf_o_generate);
            writer.write();
        } catch (...) {
            fclose(file);
            throw;
        }
        // The writer ignores errors of buffered writes and of its last flush, so a disk that
        // fills would go unnoticed: check, flush, sync and close here, and only a copy that
        // made it to the disk is renamed into place.
        const bool flushed = !ferror(file) && fflush(file) == 0 && fsync(fileno(file)) == 0;
        const int saved_errno = errno;
        if (fclose(file) != 0 || !flushed) {
            if (!flushed) errno = saved_errno;
            throw CopyError(errnoText("保存できません (" + output_file + ")"));
        }
        // mkstemp creates the file private; give the copy the mode a new file would have.
        const mode_t mask = umask(0);
        umask(mask);
        chmod(temp.c_str(), 0666 & ~mask);
        if (rename(temp.c_str(), output_file.c_str()) != 0)
            throw CopyError(errnoText("保存できません (" + output_file + ")"));
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
}

void writeCopy(const std::string& input_file, const std::string& output_file,
               const RunSettings& settings, StampMode mode) {
    QPDF src;
    src.setSuppressWarnings(true);  // repairs are reported by qpdf; they are not ours to print
    openSource(src, input_file);
    flattenVisibleAnnotations(src);
    auto pages = QPDFPageDocumentHelper(src).getAllPages();
    const long long N = static_cast<long long>(pages.size());

    QPDF out;
    out.setSuppressWarnings(true);  // the writer reports source stream trouble through the copy
    out.emptyPDF();
    auto fonts = QPDFObjectHandle::newDictionary();
    if (mode != StampMode::Text)
        fonts.replaceKey("/F1", out.makeIndirectObject(QPDFObjectHandle::parse(
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")));
    if (mode != StampMode::PageNumbers)
        fonts.replaceKey("/F2", addLabelFont(out, settings.insert_text));
    fonts = out.makeIndirectObject(fonts);

    auto tree = out.getRoot().getKey("/Pages");
    auto kids = QPDFObjectHandle::newArray();
    std::set<QPDFObjGen> used_streams;
    for (long long i = 0; i < N; ++i) {
        auto form = out.copyForeignObject(readablePageForm(pages[i], i, used_streams));
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fx0", form}}));
        resources.replaceKey("/Font", fonts);
        auto page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", tree);
        page.replaceKey("/MediaBox", QPDFObjectHandle::parse(kA4MediaBox));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents",
                        out.newStream(pageContent(settings, mode, settings.start_pg + i, N)));
        kids.appendItem(out.makeIndirectObject(page));
    }
    // Not every viewer opens a document without pages, so a source without any gets one blank
    // page: there is no source page to number or label.
    if (N == 0) {
        auto page = QPDFObjectHandle::parse(std::string("<< /Type /Page /MediaBox ") +
                                            kA4MediaBox + " /Resources << >> >>");
        page.replaceKey("/Parent", tree);
        page.replaceKey("/Contents", out.newStream(std::string()));
        kids.appendItem(out.makeIndirectObject(page));
    }
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
    saveAtomically(out, output_file);
}

}  // namespace

std::string footerText(long long page_num, const std::string& pg_pattern, long long N) {
    std::string text = std::to_string(page_num);
    if (pg_pattern == "#/#") text += "/" + std::to_string(N);
    return text;
}

void stampedCopy(const std::string& input_file, const std::string& output_file,
                 const RunSettings& settings, StampMode mode) {
    try {
        writeCopy(input_file, output_file, settings, mode);
    } catch (const std::exception& e) {
        throw CopyError(input_file + ": " + e.what());
    }
}

}  // namespace morvane
