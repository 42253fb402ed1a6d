// No stamp leaves the page: a label or page number that would fall wholly or partly outside a
// page of any copy stops the run before anything is written, naming the field, the file and by
// how much; stamps that fit are stamped where a reader finds them, boxed or not.
#include "stamping/stamps/stamp_fit.h"

#include <gtest/gtest.h>

#include <sstream>

#include "stamping/pdf/copy_error.h"
#include "stamping/pdf/embedded_font.h"
#include "stamping/run.h"
#include "stamping/stamps/text_label.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

constexpr double kA4WidthPt = 595.28, kA4HeightPt = 841.89;

// The label's room: advances of the label font, its em box, and a box's frame around it.
TEST(StampExtent, MeasuresTheLabelAndThePageNumberAsTheirFontsSetThem) {
    RunSettings s = toRunSettings(FormValues{});
    StampExtent e = labelExtent(s);
    // Four full-width characters, a hyphen (0.347 em) and a digit (0.555 em), at 16 points.
    EXPECT_NEAR(e.right, (4 + 0.347 + 0.555) * 16, 1e-9);
    EXPECT_NEAR(e.left, 0, 1e-9);
    EXPECT_NEAR(e.top, 0.88 * 16, 1e-9);
    EXPECT_NEAR(e.bottom, -0.12 * 16, 1e-9);
    s.options.label_boxed = true;
    const StampExtent boxed = labelExtent(s);
    EXPECT_LT(boxed.left, e.left - 2);
    EXPECT_GT(boxed.top, e.top + 2);
    s.font_size1 = -16;  // a negative size draws the label turned half round about its start
    e = labelExtent(s);
    EXPECT_LT(e.left, -70);
    EXPECT_GT(e.top, 0);
    s.insert_text = "";
    EXPECT_TRUE(labelExtent(s).empty()) << "an empty label takes no room, boxed or not";

    // Times-Roman: digits 500, "/" 278, "-" 333 per 1000.
    EXPECT_NEAR(pageNumberExtent("10/10", 14).right, (4 * 500 + 278) * 0.014, 1e-9);
    EXPECT_NEAR(pageNumberExtent("-1", 10).right, (333 + 500) * 0.01, 1e-9);
    EXPECT_TRUE(pageNumberExtent("1", 0).empty());
}

// With the fonts embedded, the label is measured by the font that draws it: IPAex Gothic's Latin
// is narrower than the named font's, and a check by the wrong one would pass a label that leaves
// the page or refuse one that fits.
TEST(StampExtent, MeasuresAnEmbeddedLabelByTheEmbeddedFont) {
    RunSettings s = toRunSettings(FormValues{});
    s.insert_text = "Exhibit W-12";
    const double named = labelExtent(s).right;
    s.options.embed_fonts = true;
    readyStampFonts(s, StampMode::TextAndPageNumbers);
    ASSERT_TRUE(s.fonts.label);
    double advance = 0;
    for (char c : s.insert_text) advance += s.fonts.label->width(static_cast<unsigned char>(c));
    EXPECT_NEAR(labelExtent(s).right, advance * 16 / 1000, 1e-9);
    EXPECT_GT(std::abs(labelExtent(s).right - named), 1) << "the two fonts set it apart";
    EXPECT_NEAR(pageNumberExtent("10/10", 14, s.fonts).right, (4 * 500 + 278) * 0.014, 0.05)
        << "Liberation Serif keeps Times-Roman's widths";
}

struct FitCase {
    const char* meaning;
    FormValues form;
    const char* said;  // the message; "" where the run goes through
    // The fields as the message says they would fit: set so, the run goes through, and a step
    // short of any of them it still stops.
    std::vector<std::pair<std::string FormValues::*, int>> fix;
};

FormValues form(bool Val1, bool Val2, std::function<void(FormValues&)> change) {
    FormValues f;
    f.Val1 = Val1;
    f.Val2 = Val2;
    change(f);
    return f;
}

// A folder of a.pdf (one A4 page), b.pdf (ten A4 pages), and c.pdf (an A4 page, then one of
// 80 x 100 points, 28.2 x 35.3 mm).
struct FitFolder {
    FitFolder() {
        writePdf(dir.path / "a.pdf", 1);
        writePdf(dir.path / "b.pdf", 10);
        writePdf(dir.path / "small.pdf", 1, 80, 100);
        const auto joined =
            runCommand("cd " + shellQuoted(dir.path) +
                       " && qpdf --empty --pages a.pdf small.pdf -- c.pdf && rm small.pdf");
        if (joined.status != 0) throw std::runtime_error(joined.output);
    }
    TempDir dir;
};

// What a run in the folder said when it stopped at a stamp off the page, or "" when it went
// through; a run that stops writes nothing, as for a bad number.
std::string stopped(const FormValues& form) {
    FitFolder folder;
    const auto before = namesIn(folder.dir.path);
    ChangeDir in(folder.dir.path);
    std::ostringstream out, err;
    RunProgress progress;
    try {
        run(form, out, err, progress);
        EXPECT_GT(namesIn(folder.dir.path).size(), before.size());
        return "";
    } catch (const SettingsError& e) {
        EXPECT_EQ(out.str(), "") << "nothing read, as for a bad number";
        EXPECT_EQ(namesIn(folder.dir.path), before) << "nothing written";
        return e.what();
    }
}

TEST(StampFit, AStampThatWouldLeaveAPageStopsTheRunNamingTheFieldAndAValueThatFits) {
    using F = FormValues;
    const FitCase cases[] = {
        {"the defaults fit", form(true, true, [](F&) {}), "", {}},
        {"a label wholly off the page, to the right",
         form(true, false, [](F& f) { f.EditBox3 = "250"; }),
         "「文字列の挿入」の挿入位置x(mm)を 250 にすると、a.pdf の文字列「添付資料-1」が A4 "
         "のページの右端から 67.7 mm はみ出します. 182 以下にしてください.",
         {{&F::EditBox3, 182}}},
        {"a label's last digit past the right edge",
         form(true, false, [](F& f) { f.EditBox1 = "甲第10号証の11"; }),
         "「文字列の挿入」の挿入位置x(mm)を 170 にすると、a.pdf の文字列「甲第10号証の11」が A4 "
         "のページの右端から 0.8 mm はみ出します. 169 以下にしてください.",
         {{&F::EditBox3, 169}}},
        {"one digit fewer fits",
         form(true, true, [](F& f) { f.EditBox1 = "甲第10号証の1"; }),
         "",
         {}},
        {"a label past the top",
         form(true, false, [](F& f) { f.EditBox4 = "295"; }),
         "「文字列の挿入」の挿入位置y(mm)を 295 にすると、a.pdf の文字列「添付資料-1」が A4 "
         "のページの上端から 3.0 mm はみ出します. 292 以下にしてください.",
         {{&F::EditBox4, 292}}},
        {"a label left of the page and below it: both fields",
         form(true, false,
              [](F& f) {
                  f.EditBox3 = "-5";
                  f.EditBox4 = "0";
              }),
         "「文字列の挿入」の挿入位置x(mm)を -5、挿入位置y(mm)を 0 にすると、a.pdf の文字列"
         "「添付資料-1」が A4 のページの下端から 0.7 mm、左端から 5.0 mm はみ出します. "
         "挿入位置x(mm)は 0 以上、挿入位置y(mm)は 1 以上にしてください.",
         {{&F::EditBox3, 0}, {&F::EditBox4, 1}}},
        {"a box's frame is part of the label",
         form(true, false,
              [](F& f) {
                  f.EditBox4 = "292";
                  f.options.label_boxed = true;
              }),
         "「文字列の挿入」の挿入位置y(mm)を 292 にすると、a.pdf の文字列「添付資料-1」が A4 "
         "のページの上端から 1.3 mm はみ出します. 290 以下にしてください.",
         {{&F::EditBox4, 290}}},
        {"unboxed, the same label fits",
         form(true, false, [](F& f) { f.EditBox4 = "292"; }),
         "",
         {}},
        {"a label wider than the page, and too high",
         form(true, false, [](F& f) { f.EditBox2 = "200"; }),
         "「文字列の挿入」の挿入位置x(mm)を 170、挿入位置y(mm)を 280 にすると、a.pdf の文字列"
         "「添付資料-1」が A4 のページの上端から 45.1 mm、右端から 305.9 mm はみ出します. "
         "挿入位置y(mm)は 234 以下にしてください. "
         "挿入位置x(mm)を変えるだけではページに収まりません. "
         "フォントサイズを小さくするか、文字列を短くしてください.",
         {}},
        {"the widest page number of the longest file decides",
         form(false, true,
              [](F& f) {
                  f.EditBox5 = "#/#";
                  f.EditBox8 = "200";
              }),
         "「ページ番号の挿入」の挿入位置x(mm)を 200 にすると、b.pdf のページ番号「10/10」が A4 "
         "のページの右端から 1.3 mm はみ出します. 198 以下にしてください.",
         {{&F::EditBox8, 198}}},
        {"a number under the bottom edge",
         form(false, true, [](F& f) { f.EditBox9 = "-1"; }),
         "「ページ番号の挿入」の挿入位置y(mm)を -1 にすると、a.pdf のページ番号「1」が A4 "
         "のページの下端から 1.2 mm はみ出します. 1 以上にしてください.",
         {{&F::EditBox9, 1}}},
        {"pages keeping their size: the label keeps to the right edge of a small page",
         form(true, false, [](F& f) { f.options.keep_page_size = true; }),
         "「文字列の挿入」の挿入位置x(mm)を 170 にすると、c.pdf の文字列「添付資料-1」が 2 "
         "ページ目 (28.2 × 35.3 mm) の左端から 11.8 mm はみ出します. 182 以上にしてください.",
         {{&F::EditBox3, 182}}},
        {"on the first page only, the small page carries no label",
         form(true, false,
              [](F& f) {
                  f.options.keep_page_size = true;
                  f.options.label_first_page_only = true;
              }),
         "",
         {}},
        {"numbers through the folder, counted before the check",
         form(false, true,
              [](F& f) {
                  f.EditBox8 = "207";
                  f.options.pages_through = true;
              }),
         "「ページ番号の挿入」の挿入位置x(mm)を 207 にすると、b.pdf のページ番号「11」が A4 "
         "のページの右端から 2.0 mm はみ出します. 205 以下にしてください.",
         {{&F::EditBox8, 205}}},
        {"right-aligned, a label's end keeps to the page as its start did",
         form(true, false,
              [](F& f) {
                  f.EditBox3 = "20";
                  f.options.label_right_aligned = true;
              }),
         "「文字列の挿入」の挿入位置x(mm)を 20 にすると、a.pdf の文字列「添付資料-1」が A4 "
         "のページの左端から 7.7 mm はみ出します. 28 以上にしてください.",
         {{&F::EditBox3, 28}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(stopped(c.form), c.said);
        if (c.fix.empty()) continue;
        FormValues fixed = c.form;
        for (const auto& [field, value] : c.fix) fixed.*field = std::to_string(value);
        EXPECT_EQ(stopped(fixed), "") << "at the values said, the stamps fit";
        for (const auto& [field, value] : c.fix) {
            FormValues short_of = fixed;
            const int was = std::stoi(c.form.*field);
            short_of.*field = std::to_string(value + (was < value ? -1 : 1));
            EXPECT_NE(stopped(short_of), "") << "a step short of " << value << ", they do not";
        }
    }
}

// The page counts the check needs are read before the first copy, but a file that cannot be read
// still fails at its turn, after the copies before it, as it does without the check.
TEST(StampFit, AFileThatCannotBeMeasuredFailsAtItsTurn) {
    TempDir dir;
    writePdf(dir.path / "a.pdf", 1);
    writeBytes(dir.path / "b.pdf", "%PDF-1.4\nthis is not a PDF\n");
    FormValues f;
    f.EditBox5 = "#/#";
    f.EditBox8 = "200";  // "10/10" would not fit: each file's count is read
    ChangeDir in(dir.path);
    const std::vector<std::string> listing = listed(dir.path);
    std::ostringstream out, err;
    RunProgress progress;
    EXPECT_THROW(run(f, out, err, progress), CopyError);
    const bool a_first = listing.front() == "a.pdf";
    EXPECT_EQ(fs::exists(dir.path / "a_pg.pdf"), a_first);
    EXPECT_EQ(out.str(), a_first ? "a.pdfを読み込んでいます.\na_pg.pdfにページ番号を追加しました.\n"
                                   "b.pdfを読み込んでいます.\n"
                                 : "b.pdfを読み込んでいます.\n");
}

// Where the stamps land on a page of a copy, and by how much they leave it.
TEST(StampFit, PlacesStampsAsTheCopyDrawsThem) {
    RunSettings s = toRunSettings(FormValues{});
    auto stamps = stampsOnPage(s, StampMode::TextAndPageNumbers, 2, 12, kA4);
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_TRUE(stamps[0].label);
    EXPECT_NEAR(stamps[0].llx, 170 * kPointsPerMm, 1e-6);
    EXPECT_NEAR(stamps[0].lly, 280 * kPointsPerMm - 0.12 * 16, 1e-6);
    EXPECT_FALSE(stamps[1].label);
    EXPECT_EQ(stamps[1].text, "3");
    EXPECT_FALSE(leavesPage(overhangOf(stamps[0], kA4)));
    // On a page twice A4's size, the label keeps its distance from the top and right edges.
    const PageSize large{2 * kA4WidthPt, 2 * kA4HeightPt};
    stamps = stampsOnPage(s, StampMode::Text, 0, 1, large);
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_NEAR(stamps[0].llx, 170 * kPointsPerMm + kA4WidthPt, 1e-6);
    s.options.label_first_page_only = true;
    EXPECT_TRUE(stampsOnPage(s, StampMode::Text, 1, 2, kA4).empty());
    s.x1 = 250;
    const Overhang by = overhangOf(stampsOnPage(s, StampMode::Text, 0, 1, kA4)[0], kA4);
    EXPECT_NEAR(by.right, 250 + ((4 + 0.347 + 0.555) * 16 - kA4WidthPt) / kPointsPerMm, 1e-6);
    EXPECT_EQ(by.left, 0);
    EXPECT_EQ(by.top, 0);
}

}  // namespace
}  // namespace morvane
