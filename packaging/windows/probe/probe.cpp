// A Windows program that calls each library the Windows chain built, the way Morvane calls them,
// and checks what comes back: qpdf writes and reads a PDF whose name is Japanese, poppler-qt6
// renders its page, ICU tells characters apart, HarfBuzz cuts a font to two characters,
// libdeflate compresses, and a Qt Widgets window shows 「実行」. Exits 0 only when every check
// holds, and names each one that does not.
//   probe.exe [-platform offscreen] FONT [--shown FILE --hold MS]
// With --shown it writes FILE once the window is on screen and stays MS milliseconds, so that
// a screenshot can be taken.
#include <hb-subset.h>
#include <libdeflate.h>
#include <poppler-qt6.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

namespace {

// Only check() changes these two. main prints both and takes the exit code from failures alone.
// Functions return early when a later step would have nothing to work on, so checks can drop as
// well: if poppler cannot open the file, one failure is counted and its remaining checks never
// run.
int failures = 0;
int checks = 0;

// Records the result and carries on, so one run names every failed check it reaches. It does not
// protect what follows: a caller must still test a pointer or size itself before using it.
void check(bool ok, const std::string &what) {
    ++checks;
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

// As Morvane names its files: UTF-8 in std::string, a std::filesystem path from char8_t.
const std::string pdf_name = "検査_ページ①.pdf";
// Copying the bytes into a u8string makes the path read them as UTF-8. Built from the std::string
// directly, it would take them in Windows' narrow encoding. It must stay below pdf_name, since
// these globals are initialised in the order they are written.
const std::filesystem::path pdf_path{std::u8string(pdf_name.begin(), pdf_name.end())};

// A 200 × 100 pt page whose left half is black.
void qpdf_writes_and_reads() {
    {
        // The block ends the writer and its document before the file is looked for, so the second
        // half works only from what is on disk.
        QPDF pdf;
        pdf.emptyPDF();
        auto content = pdf.newStream("0 0 0 rg 0 0 100 100 re f\n");
        auto page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 100] /Resources << >> >>"));
        page.replaceKey("/Contents", content);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
        QPDFWriter writer(pdf, pdf_name.c_str());
        writer.write();
    }
    // The name is compared as the directory lists it. Reopening the file by the same string would
    // prove less, since a name garbled alike on writing and reading would still open.
    bool listed = false;
    for (const auto &entry : std::filesystem::directory_iterator(".")) {
        listed = listed || entry.path().filename() == pdf_path;
    }
    check(listed, "qpdf's file is listed under its Japanese name");

    QPDF pdf;
    pdf.processFile(pdf_name.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    check(pages.size() == 1, "qpdf reads back one page");
    if (!pages.empty()) {
        const auto box = pages[0].getMediaBox().getArrayAsRectangle();
        check(box.urx == 200 && box.ury == 100, "qpdf reads back the 200 × 100 media box");
    }
}

// Needs the file qpdf_writes_and_reads leaves in the current folder, so main calls it after that
// and before the removal.
void poppler_renders() {
    std::unique_ptr<Poppler::Document> document(
        Poppler::Document::load(QString::fromUtf8(pdf_name.c_str())));
    check(document != nullptr, "poppler opens the file with the Japanese name");
    if (!document) return;
    check(document->numPages() == 1, "poppler counts one page");
    std::unique_ptr<Poppler::Page> page(document->page(0));
    if (!page) return;
    // At 72 dpi one point is one pixel, so the 200 × 100 pt page must give exactly 200 × 100
    // pixels.
    const QImage image = page->renderToImage(72, 72);
    check(image.width() == 200 && image.height() == 100,
          "poppler renders 200 × 100 pixels at 72 dpi");
    // The samples below lie at x = 50 and x = 150, which exist only in an image of the right size.
    // Each is 50 pixels from the edge of the black at x = 100, so smoothing there cannot touch
    // them.
    if (image.width() != 200 || image.height() != 100) return;
    check(qGray(image.pixel(50, 50)) < 32, "poppler paints the left half black");
    check(qGray(image.pixel(150, 50)) > 223, "poppler leaves the right half white");
}

void icu_tells_characters_apart() {
    struct Case {
        UChar32 c;
        int8_t type;
        UScriptCode script;
        // -1 where the character has no decimal digit value, as u_charDigitValue returns it.
        int32_t digit;
        bool white;
        bool alpha;
    };
    const Case cases[] = {
        {U'実', U_OTHER_LETTER, USCRIPT_HAN, -1, false, true},
        {U'あ', U_OTHER_LETTER, USCRIPT_HIRAGANA, -1, false, true},
        {U'ア', U_OTHER_LETTER, USCRIPT_KATAKANA, -1, false, true},
        {U'７', U_DECIMAL_DIGIT_NUMBER, USCRIPT_COMMON, 7, false, false},
        {U'\u3000', U_SPACE_SEPARATOR, USCRIPT_COMMON, -1, true, false},
        {U'-', U_DASH_PUNCTUATION, USCRIPT_COMMON, -1, false, false},
        {0x20B9F, U_OTHER_LETTER, USCRIPT_HAN, -1, false, true},  // beyond U+FFFF
    };
    for (const auto &c : cases) {
        // Reset for each character, because ICU functions do nothing when handed an error code
        // that already holds a failure.
        UErrorCode error = U_ZERO_ERROR;
        const std::string at = "ICU on U+" + QString::number(c.c, 16).toUpper().toStdString();
        check(u_charType(c.c) == c.type, at + ": character type");
        check(uscript_getScript(c.c, &error) == c.script && U_SUCCESS(error), at + ": script");
        check(u_charDigitValue(c.c) == c.digit, at + ": digit value");
        check(bool(u_isUWhiteSpace(c.c)) == c.white, at + ": white space");
        check(bool(u_isalpha(c.c)) == c.alpha, at + ": letter");
    }
}

void harfbuzz_subsets(const char *font_file) {
    hb_blob_t *blob = hb_blob_create_from_file_or_fail(font_file);
    check(blob != nullptr, std::string("HarfBuzz reads the font ") + font_file);
    if (!blob) return;
    hb_face_t *face = hb_face_create(blob, 0);
    hb_subset_input_t *input = hb_subset_input_create_or_fail();
    // The set belongs to input and goes with it, so it has no destroy call of its own below.
    hb_set_t *unicodes = hb_subset_input_unicode_set(input);
    hb_set_add(unicodes, U'実');
    hb_set_add(unicodes, U'行');
    hb_face_t *subset = hb_subset_or_fail(face, input);
    check(subset != nullptr, "HarfBuzz cuts the subset");
    if (subset) {
        hb_font_t *font = hb_font_create(subset);
        hb_codepoint_t glyph = 0;
        // Glyph 0 is .notdef, so a mapping to it would not count as having the character.
        check(hb_font_get_nominal_glyph(font, U'実', &glyph) && glyph != 0, "the subset maps 実");
        check(hb_font_get_nominal_glyph(font, U'行', &glyph) && glyph != 0, "the subset maps 行");
        check(!hb_font_get_nominal_glyph(font, U'あ', &glyph), "the subset leaves あ out");
        check(hb_face_get_glyph_count(subset) <= 3 && hb_face_get_glyph_count(face) > 1000,
              "the subset keeps .notdef and two glyphs of the font's thousands");
        hb_blob_t *bytes = hb_face_reference_blob(subset);
        // The subset must stay under a twentieth of the file: for a font of 5,000,000 bytes, below
        // 250,000.
        check(hb_blob_get_length(bytes) * 20 < hb_blob_get_length(blob),
              "the subset is a small part of the font's bytes");
        hb_blob_destroy(bytes);
        hb_font_destroy(font);
        hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

void libdeflate_compresses() {
    const std::string text(20000, 'a');
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(9);
    // Room for the worst case, so the compressor cannot return 0 for want of space.
    std::vector<char> packed(libdeflate_zlib_compress_bound(compressor, text.size()));
    const size_t size = libdeflate_zlib_compress(compressor, text.data(), text.size(),
                                                 packed.data(), packed.size());
    libdeflate_free_compressor(compressor);
    check(size > 0 && size < 100, "libdeflate packs 20,000 repeated bytes into a few");

    libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    std::string unpacked(text.size(), '\0');
    size_t out = 0;
    // Given &out, libdeflate accepts a stream that unpacks to less than the buffer and reports its
    // length, so out has to be compared with the full size as well.
    const auto result = libdeflate_zlib_decompress(decompressor, packed.data(), size,
                                                   unpacked.data(), unpacked.size(), &out);
    libdeflate_free_decompressor(decompressor);
    check(result == LIBDEFLATE_SUCCESS && out == text.size() && unpacked == text,
          "libdeflate's stream unpacks to what was packed");
}

// A signal of the probe's own, so that moc runs as it does on Morvane's window.
class Clicks : public QObject {
    Q_OBJECT
  public:
    // Counts before emitting, so the first click sends 1 and the second 2.
    void count() { emit counted(++n_); }
  signals:
    void counted(int n);

  private:
    int n_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);  // takes -platform NAME
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: probe FONT [--shown FILE --hold MS]\n");
        return 2;
    }
    // value() gives an empty string past the end of the list, so a trailing --shown acts as if it
    // were absent. A missing or non-numeric --hold becomes 0 in the same way.
    const QString shown_file =
        args.contains("--shown") ? args.value(args.indexOf("--shown") + 1) : "";
    const int hold = args.contains("--hold") ? args.value(args.indexOf("--hold") + 1).toInt() : 0;

    qpdf_writes_and_reads();
    poppler_renders();
    icu_tells_characters_apart();
    harfbuzz_subsets(args[1].toLocal8Bit().constData());
    libdeflate_compresses();
    // The documents that read the file ended with their functions; Windows would not remove it
    // while one held it open.
    std::filesystem::remove(pdf_path);
    check(!std::filesystem::exists(pdf_path), "the file with the Japanese name is removed");

    QWidget window;
    window.setWindowTitle(QString::fromUtf8("Morvane probe"));
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QString::fromUtf8("実行"));
    QFont font = button->font();
    font.setPointSize(28);
    button->setFont(font);
    layout->addWidget(button);
    window.resize(320, 160);
    window.move(40, 40);
    window.show();
    Clicks clicks;
    int counted = 0;
    QObject::connect(button, &QPushButton::clicked, &clicks, &Clicks::count);
    QObject::connect(&clicks, &Clicks::counted, [&](int n) { counted = n; });

    // Fires only once app.exec() runs the event loop. The references it captures stay valid
    // because main waits there until quit.
    QTimer::singleShot(500, [&] {
        check(window.isVisible() && button->isVisible(), "the window and its button are shown");
        check(button->text() == QString::fromUtf8("実行"), "the button says 実行");
        check(button->width() > 0 && button->height() > 0, "the button has a size");
        button->click();
        button->click();
        // Both connections are direct within one thread, so each click() returns after counted is
        // set.
        check(counted == 2, "each click of the button reaches the probe's signal");
        const QImage image = window.grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 96;
        check(dark > 50, "the window draws its label");
        if (QApplication::platformName() == "windows")
            check(QApplication::style()->name() == "windowsvista",
                  "Windows draws it in the Vista style");
        // Comes after the window's checks and before the hold begins, so whoever waits for the
        // file has the whole hold time for the screenshot. Its existence is the message; nothing
        // is written into it.
        if (!shown_file.isEmpty()) {
            QFile file(shown_file);
            check(file.open(QIODevice::WriteOnly),
                  "the file saying the window is shown is written");
        }
        QTimer::singleShot(hold, &app, &QApplication::quit);
    });
    app.exec();

    std::printf("probe on %s: %d checks, %d failed\n", qPrintable(QApplication::platformName()),
                checks, failures);
    return failures == 0 ? 0 : 1;
}

#include "probe.moc"
