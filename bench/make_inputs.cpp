// Writes the benchmark's inputs into a folder, the same bytes on every run:
//   text/text.pdf          1,000 A4 pages of text, fonts shared by all pages, object streams,
//                          some pages with two content streams, some turned by /Rotate 90
//   images/images.pdf      200 pages, each a full-page image of its own, JPEG and Flate
//                          alternating
//   small/*.pdf            200 files of 1-3 pages, some US Letter, some with an image
//   tree/tree.pdf          10,000 pages whose resources and MediaBox come from the page tree
//   huge/huge.pdf          100,000 pages built as tree.pdf, to see how time and memory grow
//   stamp.pdf              a one-page stamp for the overlay peer
//   text10k/text10k.pdf    10,000 pages built as text.pdf
//   huge200k/huge200k.pdf  200,000 pages built as tree.pdf
// Each input is written once: one that is there is left as it is, so that inputs added later are
// made beside the earlier ones without writing those again. An input is made under a name of its
// own and renamed when complete, so one cut short is made again.
// Usage: make_inputs FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

// After <cstdio>: the JPEG library's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kA4 = "[0 0 595.28 841.89]";
constexpr const char* kLetter = "[0 0 612 792]";

// A small fixed generator, so every run writes the same bytes.
struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

std::string word(Random& r) {
    static const char* syllables[] = {"ka",  "ri", "mo", "ne",  "sta", "pel", "do",   "vu",
                                      "ter", "an", "lo", "gri", "se",  "mu",  "tion", "bra"};
    std::string w;
    for (int n = 1 + r.below(3); n > 0; --n) w += syllables[r.below(16)];
    return w;
}

// Lines of words in font /F1 or /F2, from the top of an A4 page down.
std::string textContent(Random& r, int first_line, int lines) {
    std::string s = "BT /F1 10 Tf 12 TL 56 " + std::to_string(790 - 12 * first_line) + " Td\n";
    for (int i = 0; i < lines; ++i) {
        if (i % 9 == 0) s += i % 18 == 0 ? "/F1 10 Tf\n" : "/F2 10 Tf\n";
        std::string line;
        while (line.size() < 90) line += word(r) + " ";
        s += "(" + line + ") '\n";
    }
    return s + "ET\n";
}

void save(QPDF& pdf, const fs::path& file, bool object_streams) {
    QPDFWriter writer(pdf, file.c_str());
    writer.setStaticID(true);
    if (object_streams) writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
}

QPDFObjectHandle page(QPDF& pdf, const char* media_box, QPDFObjectHandle resources,
                      QPDFObjectHandle contents) {
    auto p = QPDFObjectHandle::parse(std::string("<< /Type /Page /MediaBox ") + media_box + " >>");
    p.replaceKey("/Resources", resources);
    p.replaceKey("/Contents", contents);
    return pdf.makeIndirectObject(p);
}

QPDFObjectHandle sharedFonts(QPDF& pdf) {
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")));
    fonts.replaceKey("/F2", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")));
    return pdf.makeIndirectObject(QPDFObjectHandle::newDictionary({{"/Font", fonts}}));
}

void textPdf(const fs::path& file, int page_count) {
    QPDF pdf;
    pdf.emptyPDF();
    Random r{1};
    auto resources = sharedFonts(pdf);
    QPDFPageDocumentHelper pages(pdf);
    for (int i = 0; i < page_count; ++i) {
        QPDFObjectHandle contents;
        if (i % 7 == 3) {
            contents = QPDFObjectHandle::newArray(
                {pdf.newStream(textContent(r, 0, 30)), pdf.newStream(textContent(r, 30, 30))});
        } else {
            contents = pdf.newStream(textContent(r, 0, 60));
        }
        auto p = page(pdf, kA4, resources, contents);
        if (i % 10 == 5) p.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        pages.addPage(QPDFPageObjectHelper(p), false);
    }
    save(pdf, file, true);
}

// Gray noise over a smooth gradient, so neither JPEG nor Flate shrinks it much.
std::vector<unsigned char> pixels(Random& r, int width, int height, int components, int noise) {
    std::vector<unsigned char> px(static_cast<size_t>(width) * height * components);
    size_t k = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * components; ++x)
            px[k++] = static_cast<unsigned char>((x / 4 + y / 4) % 200 + r.below(noise));
    return px;
}

std::string jpegBytes(const std::vector<unsigned char>& px, int width, int height, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        auto row =
            const_cast<unsigned char*>(&px[static_cast<size_t>(c.next_scanline) * width * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(buf), size);
    free(buf);
    return bytes;
}

// A full-page image: RGB JPEG when jpeg, otherwise gray samples the writer compresses with Flate.
QPDFObjectHandle image(QPDF& pdf, Random& r, int width, int height, bool jpeg) {
    auto dict = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /BitsPerComponent 8 >>");
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    std::string data;
    if (jpeg) {
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
        data = jpegBytes(pixels(r, width, height, 3, 50), width, height, 88);
    } else {
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        auto px = pixels(r, width, height, 1, 2);
        data.assign(px.begin(), px.end());
    }
    auto stream = pdf.newStream(data);
    stream.replaceDict(dict);
    return stream;
}

QPDFObjectHandle imagePage(QPDF& pdf, const char* media_box, double w, double h,
                           QPDFObjectHandle img) {
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im0", img}}));
    return page(pdf, media_box, resources,
                pdf.newStream("q " + std::to_string(w) + " 0 0 " + std::to_string(h) +
                              " 0 0 cm /Im0 Do Q\n"));
}

void imagesPdf(const fs::path& file) {
    QPDF pdf;
    pdf.emptyPDF();
    Random r{2};
    QPDFPageDocumentHelper pages(pdf);
    for (int i = 0; i < 200; ++i) {
        auto img = image(pdf, r, 1240, 1754, i % 2 == 0);
        pages.addPage(QPDFPageObjectHelper(imagePage(pdf, kA4, 595.28, 841.89, img)), false);
    }
    save(pdf, file, false);
}

void smallPdfs(const fs::path& folder) {
    Random r{3};
    for (int f = 0; f < 200; ++f) {
        QPDF pdf;
        pdf.emptyPDF();
        auto resources = sharedFonts(pdf);
        const bool letter = f % 3 == 1;
        const char* box = letter ? kLetter : kA4;
        QPDFPageDocumentHelper pages(pdf);
        for (int i = 0, n = 1 + f % 3; i < n; ++i) {
            if (f % 4 == 2 && i == 0) {
                auto img = image(pdf, r, 300, 400, f % 8 == 2);
                pages.addPage(QPDFPageObjectHelper(imagePage(pdf, box, 300, 400, img)), false);
            } else {
                pages.addPage(QPDFPageObjectHelper(
                                  page(pdf, box, resources, pdf.newStream(textContent(r, 0, 40)))),
                              false);
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "doc%03d.pdf", f);
        save(pdf, folder / name, false);
    }
}

// Two levels of /Pages nodes, of 100 pages each; the root holds the MediaBox and the resources
// every page inherits.
void treePdf(const fs::path& file, int nodes) {
    QPDF pdf;
    pdf.emptyPDF();
    Random r{4};
    auto root = pdf.getRoot().getKey("/Pages");
    root.replaceKey("/MediaBox", QPDFObjectHandle::parse(kA4));
    root.replaceKey("/Resources", sharedFonts(pdf));
    auto kids = QPDFObjectHandle::newArray();
    for (int n = 0; n < nodes; ++n) {
        auto node = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        node.replaceKey("/Parent", root);
        auto leaves = QPDFObjectHandle::newArray();
        for (int i = 0; i < 100; ++i) {
            auto leaf = QPDFObjectHandle::parse("<< /Type /Page >>");
            leaf.replaceKey("/Parent", node);
            leaf.replaceKey("/Contents", pdf.newStream(textContent(r, 0, 30)));
            leaves.appendItem(pdf.makeIndirectObject(leaf));
        }
        node.replaceKey("/Kids", leaves);
        node.replaceKey("/Count", QPDFObjectHandle::newInteger(100));
        kids.appendItem(node);
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(100 * nodes));
    save(pdf, file, true);
}

// What the overlay peer lays on every page: a page number in Times-Roman at the default place.
void stampPdf(const fs::path& file) {
    QPDF pdf;
    pdf.emptyPDF();
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", font}}));
    QPDFPageDocumentHelper(pdf).addPage(
        QPDFPageObjectHelper(
            page(pdf, kA4, resources, pdf.newStream("BT /F1 14 Tf 297.64 28.35 Td (1/1) Tj ET\n"))),
        false);
    save(pdf, file, false);
}

// Makes the input at folder/name, a file or a folder, unless it is there: under a name of its
// own, renamed when complete.
template <typename Make>
void once(const fs::path& folder, const std::string& name, Make make) {
    const fs::path done = folder / name, part = folder / (name + ".part");
    if (fs::exists(done)) return;
    fs::remove_all(part);
    make(part);
    fs::rename(part, done);
}

// An input of one file in a folder of its own, where Morvane writes its copy beside it.
template <typename Make>
void onceInFolder(const fs::path& folder, const std::string& name, Make make) {
    once(folder, name, [&](const fs::path& part) {
        fs::create_directories(part);
        make(part / (name + ".pdf"));
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: make_inputs FOLDER\n";
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    onceInFolder(folder, "text", [](const fs::path& f) { textPdf(f, 1000); });
    onceInFolder(folder, "images", imagesPdf);
    once(folder, "small", [](const fs::path& part) {
        fs::create_directories(part);
        smallPdfs(part);
    });
    onceInFolder(folder, "tree", [](const fs::path& f) { treePdf(f, 100); });
    onceInFolder(folder, "huge", [](const fs::path& f) { treePdf(f, 1000); });
    once(folder, "stamp.pdf", stampPdf);
    onceInFolder(folder, "text10k", [](const fs::path& f) { textPdf(f, 10000); });
    onceInFolder(folder, "huge200k", [](const fs::path& f) { treePdf(f, 2000); });
    return 0;
}
