#include "stamping/text_label.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "stamping/stamped_copy.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

constexpr double kA4Height = 841.89;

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

// The word on a page whose left edge lies at x points, if any.
const Word* wordAt(const std::vector<Word>& words, double x) {
    for (const auto& w : words)
        if (std::abs(w.xMin - x) < 0.1) return &w;
    return nullptr;
}

TEST(PointsFromMm, ConvertsAtSeventyTwoOverTwentyFivePointFour) {
    EXPECT_EQ(pointsFromMm(0), "0");
    EXPECT_EQ(pointsFromMm(170), "481.8898");
    EXPECT_EQ(pointsFromMm(280), "793.7008");
    EXPECT_EQ(pointsFromMm(-10), "-28.3465");
    EXPECT_EQ(pointsFromMm(2147483647), "6087355219.8425");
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

// The label font's /ToUnicode map as text, or "" when the font has none.
std::string toUnicodeOf(const fs::path& copy) {
    QPDF pdf;
    pdf.processFile(copy.c_str());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    auto map = page.getKey("/Resources").getKey("/Font").getKey("/F2").getKey("/ToUnicode");
    if (!map.isStream()) return "";
    auto data = map.getStreamData();
    return {reinterpret_cast<char*>(data->getBuffer()), data->getSize()};
}

TEST(TextLabel, ToUnicodeMapsTheLabelBackWhereEveryReaderCanUseIt) {
    auto copy = stamp(1, withLabel("添付資料-1"), StampMode::Text);
    const std::string map = toUnicodeOf(copy->file);
    for (const char* entry : {"<6DFB> <6DFB>", "<4ED8> <4ED8>", "<002D> <002D>", "<0031> <0031>"})
        EXPECT_NE(map.find(entry), std::string::npos) << entry << " missing from\n" << map;
    // A surrogate pair in a /ToUnicode map makes poppler drop the map's use for that code, so
    // such a label relies on the Adobe-Japan1 collection's mapping (checked by extraction below).
    EXPECT_EQ(toUnicodeOf(stamp(1, withLabel("𠮷"), StampMode::Text)->file), "");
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
            // Four full-width characters and two half-width ones at 16 pt.
            EXPECT_NEAR(label->xMax - label->xMin, 4 * 16 + 2 * 8, 1.0);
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
        EXPECT_NEAR(label->xMax - label->xMin, 2 * 80, 2.0) << "twice as wide at 32 pt";
        if (mode == StampMode::TextAndPageNumbers) {
            const Word* number = wordAt(words, 297.64);
            ASSERT_NE(number, nullptr);
            EXPECT_NEAR(number->xMax - number->xMin, 7.0, 0.5) << "a 14 pt digit is 7 pt wide";
        }
    }
}

}  // namespace
}  // namespace morvane
