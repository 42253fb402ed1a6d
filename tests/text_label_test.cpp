#include "stamping/stamps/text_label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <sstream>

#include "stamping/copy/stamped_copy.h"
#include "stamping/pdf/pdf_number.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

constexpr double kA4Height = 841.89;
// "添付資料-1" at 16 pt: four full-width characters, and a hyphen and a digit in the proportional
// widths of a Japanese Gothic (0.347 and 0.555 em).
constexpr double kDefaultLabelWidth = 4 * 16 + (0.347 + 0.555) * 16;

struct Copy {
    TempDir dir;
    fs::path file;
};

std::unique_ptr<Copy> stamp(int pages, const RunSettings& s, StampMode mode) {
    auto copy = std::make_unique<Copy>();
    writePdf(copy->dir.path / "a.pdf", pages);
    copy->file = copy->dir.path / "a_int.pdf";
    stampedCopy((copy->dir.path / "a.pdf").native(), copy->file.native(), s, mode);
    return copy;
}

RunSettings withLabel(const std::string& insert_text) {
    RunSettings s = toRunSettings(FormValues{});
    s.insert_text = insert_text;
    return s;
}

TEST(PointsFromMm, ConvertsAtSeventyTwoOverTwentyFivePointFour) {
    EXPECT_EQ(pointsFromMm(0), "0");
    EXPECT_EQ(pointsFromMm(170), "481.8898");
    EXPECT_EQ(pointsFromMm(280), "793.7008");
    EXPECT_EQ(pointsFromMm(-10), "-28.3465");
    EXPECT_EQ(pointsFromMm(2147483647), "6087355219.8425");
}

// Every number a copy writes, boxes and matrices included, goes through this one formatter.
TEST(PdfNumber, WritesFewestDigitsWithAFullStop) {
    const std::tuple<double, int, const char*> cases[] = {
        {595.28, 6, "595.28"},
        {0.1 + 0.2, 6, "0.3"},
        {-3, 3, "-3"},
        {12.34567, 4, "12.3457"},
        {0.001, 3, "0.001"},
        {0.05, 6, "0.05"},
        {-0.0000001, 6, "0"},
        {-1e-4, 3, "0"},
        {1e-6, 6, "0.000001"},
        {-841.889764, 6, "-841.889764"},
        {1e20, 6, "100000000000000000000"},
        {std::nan(""), 3, "0"},
        {-std::numeric_limits<double>::infinity(), 6, "0"},
    };
    for (const auto& [x, decimals, text] : cases) EXPECT_EQ(pdfNumber(x, decimals), text) << x;
}

TEST(TextLabel, FontIsNamedNotEmbeddedAndSetUpOncePerCopy) {
    auto copy = stamp(3, withLabel("添付資料-1"), StampMode::TextAndPageNumbers);
    const auto fonts = runCommand("pdffonts " + shellQuoted(copy->file));
    ASSERT_EQ(fonts.status, 0) << fonts.output;
    std::istringstream lines(fonts.output);
    std::string line;
    int heisei = 0, times = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("HeiseiKakuGo-W5 ")) {
            ++heisei;
            EXPECT_NE(line.find("CID Type 0"), std::string::npos) << line;
            EXPECT_NE(line.find(" no "), std::string::npos) << "not embedded: " << line;
        }
        if (line.starts_with("Times-Roman ")) ++times;
    }
    EXPECT_EQ(heisei, 1) << fonts.output;
    EXPECT_EQ(times, 1) << fonts.output;
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(copy->file, &report)) << report;
}

// The named font carries no /ToUnicode map: readers extract the label through the Adobe-Japan1
// collection's own Unicode mapping, and MuPDF, which turned a map of ours into a warning for every
// copy ("CMap is missing codespace range"), reads it without a word.
TEST(TextLabel, ReadersExtractTheNamedLabelWithoutAMapOfItsOwn) {
    for (const char* label : {"添付資料-1", "𠮷野家", "é-ü"}) {
        SCOPED_TRACE(label);
        auto copy = stamp(1, withLabel(label), StampMode::Text);
        QPDF pdf;
        pdf.processFile(copy->file.c_str());
        auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
        EXPECT_FALSE(page.getKey("/Resources").getKey("/Font").getKey("/F2").hasKey("/ToUnicode"));
        const auto mupdf = runCommand("mutool draw -F txt -o - " + shellQuoted(copy->file) +
                                      " 2>&1 | grep -v 'ICC support'");
        EXPECT_EQ(mupdf.output.find("warning"), std::string::npos) << mupdf.output;
        EXPECT_NE(mupdf.output.find(label), std::string::npos) << mupdf.output;
    }
}

TEST(TextLabel, DefaultLabelOnEveryPageAtItsPlaceWithoutGaps) {
    for (StampMode mode : {StampMode::Text, StampMode::TextAndPageNumbers}) {
        auto copy = stamp(3, withLabel("添付資料-1"), mode);
        const auto layout = readText(copy->file);
        ASSERT_EQ(layout.page_sizes.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const auto words = layout.wordsOnPage(i);
            const Word* label = wordAt(words, 481.89);
            ASSERT_NE(label, nullptr) << "no word starts at 170 mm";
            EXPECT_EQ(label->text, "添付資料-1");
            EXPECT_NEAR(label->xMax - label->xMin, kDefaultLabelWidth, 1.0);
            EXPECT_LT(label->yMin, kA4Height - 793.70);
            EXPECT_GT(label->yMax, kA4Height - 793.70);
            const Word* number = wordAt(words, 297.64);
            if (mode == StampMode::TextAndPageNumbers) {
                ASSERT_NE(number, nullptr);
                EXPECT_EQ(number->text, std::to_string(i + 1));
            } else {
                EXPECT_EQ(number, nullptr) << "Text mode draws no page number";
            }
        }
    }
}

TEST(TextLabel, IsDrawnExactlyAsTyped) {
    const std::pair<const char*, const char*> cases[] = {
        {"a hash stays a hash", "#"},
        {"a page pattern stays as typed", "#/#"},
        {"a character beyond U+FFFF survives", "𠮷野家"},
        {"XML-special characters", "A&B<1>"},
    };
    for (auto [meaning, label] : cases) {
        for (StampMode mode : {StampMode::Text, StampMode::TextAndPageNumbers}) {
            SCOPED_TRACE(meaning);
            auto copy = stamp(2, withLabel(label), mode);
            const auto layout = readText(copy->file);
            for (int i = 0; i < 2; ++i) {
                const auto words = layout.wordsOnPage(i);
                const Word* w = wordAt(words, 481.89);
                ASSERT_NE(w, nullptr);
                EXPECT_EQ(w->text, label);
            }
        }
    }
}

// The runs of pixel columns that hold ink in a band of rows of page 1, drawn at 72 dpi (a pixel
// per point) by poppler or by MuPDF, each with the Japanese Gothic it puts in the label font's
// place.
std::vector<std::pair<int, int>> inkRuns(const fs::path& pdf, bool mupdf, int top_row,
                                         int bottom_row, const fs::path& scratch) {
    const Gray page = render(pdf, 1, 72, scratch, mupdf ? Renderer::MuPdf : Renderer::Poppler);
    const int width = page.width, height = page.height;
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < width; ++x) {
        bool ink = false;
        for (int y = std::max(top_row, 0); y < std::min(bottom_row, height); ++y)
            ink = ink || page.pixels[static_cast<size_t>(y) * width + x] < 128;
        if (!ink) continue;
        if (!runs.empty() && runs.back().second == x) {
            runs.back().second = x + 1;
        } else {
            runs.emplace_back(x, x + 1);
        }
    }
    return runs;
}

// Viewers draw the label with a Gothic of their own whose Latin glyphs are proportional: each
// character advances by its own width, so two in a row neither touch (as "D" did at half an
// em) nor stand apart by a gap (as "é" and quotation marks did at a full em).
TEST(TextLabel, LatinCharactersAdvanceByTheirOwnWidthInEveryViewer) {
    const std::pair<const char*, const char*> cases[] = {
        {"a wide capital", "DD"}, {"an accented letter", "éé"}, {"opening quotes", "““"},
        {"closing quotes", "””"}, {"a symbol", "©©"},           {"a pair of dashes", "––"},
    };
    constexpr int kSize = 100;  // points, so an em is 100 pixels
    RunSettings s = withLabel("");
    s.font_size1 = kSize;
    s.x1 = 10;
    s.y1 = 250;
    const int baseline_row = static_cast<int>(kA4Height - 250 * kPointsPerMm);
    for (auto [meaning, label] : cases) {
        s.insert_text = label;
        auto copy = stamp(1, s, StampMode::Text);
        for (const bool mupdf : {false, true}) {
            SCOPED_TRACE(std::string(meaning) + " in " + (mupdf ? "MuPDF" : "poppler"));
            const auto runs = inkRuns(copy->file, mupdf, baseline_row - kSize,
                                      baseline_row + kSize / 4, copy->dir.path);
            ASSERT_FALSE(runs.empty()) << "the label is not drawn";
            EXPECT_EQ(runs.size() % 2, 0u) << "the two characters touch";
            for (size_t i = 1; i < runs.size(); ++i)
                EXPECT_LE(runs[i].first - runs[i - 1].second, kSize * 3 / 10)
                    << "a gap of more than 0.3 em";
        }
    }
}

TEST(TextLabel, EmptyLabelLeavesOnlyThePageNumbers) {
    auto text_only = stamp(1, withLabel(""), StampMode::Text);
    EXPECT_TRUE(qpdfCheckClean(text_only->file));
    auto words = readText(text_only->file).wordsOnPage(0);
    ASSERT_EQ(words.size(), 1u) << "only the source's own text";
    EXPECT_EQ(words[0].text, "Page1");

    auto both = stamp(1, withLabel(""), StampMode::TextAndPageNumbers);
    words = readText(both->file).wordsOnPage(0);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].text, "1");
}

TEST(TextLabel, CharactersOutsideTheCollectionDoNotFailTheCopy) {
    auto copy = stamp(1, withLabel("🦀\u0301x"), StampMode::Text);
    std::string report;
    EXPECT_TRUE(qpdfCheckClean(copy->file, &report)) << report;
}

TEST(TextLabel, OnlyTheLabelSizeFieldChangesTheLabelSize) {
    for (StampMode mode : {StampMode::Text, StampMode::TextAndPageNumbers}) {
        RunSettings s = withLabel("添付資料-1");
        s.font_size1 = 32;
        s.x1 = 20;  // room for the wider label on the page
        auto copy = stamp(1, s, mode);
        const auto words = readText(copy->file).wordsOnPage(0);
        const Word* label = wordAt(words, 20 * kPointsPerMm);
        ASSERT_NE(label, nullptr);
        EXPECT_NEAR(label->xMax - label->xMin, 2 * kDefaultLabelWidth, 2.0)
            << "twice as wide at 32 pt";
        if (mode == StampMode::TextAndPageNumbers) {
            const Word* number = wordAt(words, 297.64);
            ASSERT_NE(number, nullptr);
            EXPECT_NEAR(number->xMax - number->xMin, 7.0, 0.5) << "a 14 pt digit is 7 pt wide";
        }
    }
}

// A page painted black all over, as a dark scan is.
void writeDarkPdf(const fs::path& file) {
    QPDF pdf;
    pdf.emptyPDF();
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 595.28 841.89] /Resources << >> >>"));
    page.replaceKey("/Contents", pdf.newStream("0 g 0 0 595.28 841.89 re f"));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    rewritePdf(pdf, file);
}

// A boxed label stands on white framed in its colour, so it reads over a dark page in every
// viewer, and it reads back as the same word at the same place as the label without a box.
TEST(TextLabel, ABoxedLabelReadsOverADarkPageInItsColourFrame) {
    for (const LabelColour colour : {LabelColour::Black, LabelColour::Red}) {
        TempDir dir;
        writeDarkPdf(dir.path / "dark.pdf");
        RunSettings s = withLabel("甲第1号証");
        s.options.label_boxed = true;
        s.options.label_colour = colour;
        const fs::path copy = checkedCopy(dir.path / "dark.pdf", s, StampMode::TextAndPageNumbers);
        const auto words = readText(copy).wordsOnPage(0);
        const Word* label = wordAt(words, 481.89);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text, "甲第1号証");

        // The label's room, box and frame included: the frame is stroked along its inside.
        const StampExtent room = labelExtent(s);
        const double x = 481.89, y = 793.70;
        constexpr int kScale = 4;  // pixels per point, so the thin frame shows in full colour
        for (Renderer renderer : {Renderer::Poppler, Renderer::MuPdf}) {
            SCOPED_TRACE(nameOf(renderer) + (colour == LabelColour::Red ? ", red" : ", black"));
            const Rgb page = renderRgb(copy, 1, 72 * kScale, dir.path, renderer);
            const auto pixel = [&](double px, double py) {
                return page.at(static_cast<int>(px * kScale), static_cast<int>(py * kScale));
            };
            const auto brightness = [&](double px, double py) {
                const uint8_t* p = pixel(px, py);
                return p[0] + p[1] + p[2];
            };
            // White between the characters' room and the frame: a point inside the padding.
            EXPECT_GT(brightness(x + room.left + 2, y), 700) << "white padding left of the label";
            EXPECT_GT(brightness(x + room.right - 2, y), 700) << "and right of it";
            // Outside the frame the page stays dark.
            EXPECT_LT(brightness(x + room.left - 3, y), 60);
            EXPECT_LT(brightness(x + room.right + 3, y), 60);
            // The frame's top edge, 0.3 points inside the room's edge, in the label's colour.
            const uint8_t* frame = pixel(x + (room.left + room.right) / 2, y + room.top - 0.3);
            EXPECT_EQ(frame[0] > 150, colour == LabelColour::Red);
            EXPECT_LT(frame[1], 100);
        }
    }
}

// Right-aligned, x is where the label ends: labels of any length end at one place, as a reader
// finds their words. Where pages keep their size, that end keeps to its third of A4 as a start
// does (the right edge, the centre).
TEST(TextLabel, ARightAlignedLabelEndsAtXWhateverItsLength) {
    constexpr double kA4Width = 595.28, kA3Width = 1190.55, k200mm = 200 * kPointsPerMm;
    struct Case {
        const char* meaning;
        const char* label;
        int x_mm;
        bool right, boxed, embedded;
        double page_width;  // an A3 page on its side keeps its size, as tall as A4
        double at;          // the word's right end, or its left end where not right-aligned
    };
    const Case cases[] = {
        {"甲第1号証 ends at 200 mm", "甲第1号証", 200, true, false, false, kA4Width, k200mm},
        {"甲第12号証の3 ends there too", "甲第12号証の3", 200, true, false, false, kA4Width,
         k200mm},
        {"a hyphen and digits of their own widths", "添付資料-1", 200, true, false, false, kA4Width,
         k200mm},
        {"boxed, the box around it", "甲第12号証の3", 200, true, true, false, kA4Width, k200mm},
        {"in the embedded font, by its widths", "甲第12号証の3", 200, true, false, true, kA4Width,
         k200mm},
        {"not right-aligned, x is where it starts", "甲第12号証の3", 170, false, false, false,
         kA4Width, 170 * kPointsPerMm},
        {"an A3 page kept: 10 mm from its right edge", "甲第12号証の3", 200, true, false, false,
         kA3Width, kA3Width - 10 * kPointsPerMm},
        {"in the middle third: as far from the centre as on A4", "甲第1号証", 105, true, false,
         false, kA3Width, kA3Width / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        writePdf(dir.path / "a.pdf", 1, c.page_width, 841.89);
        RunSettings s = withLabel(c.label);
        s.x1 = c.x_mm;
        s.options.label_right_aligned = c.right;
        s.options.label_boxed = c.boxed;
        s.options.embed_fonts = c.embedded;
        s.options.keep_page_size = c.page_width != kA4Width;
        readyStampFonts(s, StampMode::Text);
        const fs::path copy = checkedCopy(dir.path / "a.pdf", s, StampMode::Text);
        const auto words = readText(copy).wordsOnPage(0);
        const auto label = std::find_if(words.begin(), words.end(),
                                        [&](const Word& w) { return w.text == c.label; });
        ASSERT_NE(label, words.end());
        EXPECT_NEAR(c.right ? label->xMax : label->xMin, c.at, 0.05);
        const StampExtent room = labelExtent(s);
        EXPECT_NEAR(c.right ? room.right : room.left, c.boxed ? (c.right ? 3.5 : -3.5) : 0, 0.01)
            << "the room the fit and the box use is where the label is drawn";
    }
}

}  // namespace
}  // namespace morvane
