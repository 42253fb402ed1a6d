// Bundles: the label counted up from file to file, page numbers running on through the folder,
// natural name order, the label on first pages only and in colour; copies read back as poppler
// and MuPDF read them.
#include "stamping/bundle/bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "stamping/bundle/file_names.h"
#include "stamping/copy/stamped_copy.h"
#include "stamping/run.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

TEST(LabelCounter, CountsUpTheLastRunOfDigitsKeepingEachDigitsKind) {
    struct Case {
        const char* meaning;
        const char* label;
        // The number of files ahead of this one in the count: the first file takes 0 steps and
        // keeps its label, the twelfth takes 11, which turns 1 into 12.
        long long steps;
        const char* expected;
    };
    // The expected labels fix three rules. Width is a minimum, so 007 plus 3 gives 010, while 99
    // plus 901 grows to 1000. A digit gained in front takes the script of the run, so a full-width
    // ９ becomes １０. In a mixed run the script belongs to the position: ASCII 1 followed by
    // full-width ９ counts to 20 with an ASCII 2 and a full-width ０.
    const Case cases[] = {
        {"ASCII", "添付資料-1", 1, "添付資料-2"},
        {"full-width", "甲第１号証", 1, "甲第２号証"},
        {"zero-padded", "資料09", 1, "資料10"},
        {"zero-padded keeps its width", "資料007", 3, "資料010"},
        {"growing a digit", "9", 1, "10"},
        {"growing a full-width digit", "甲第９号証", 1, "甲第１０号証"},
        {"growing by more than one digit", "添付資料-99", 901, "添付資料-1000"},
        {"digits in the middle: the last run counts", "甲第1号証の1", 1, "甲第1号証の2"},
        {"the last run ends before the label does", "第3章 補足", 1, "第4章 補足"},
        {"the twelfth file", "添付資料-1", 11, "添付資料-12"},
        {"the first file keeps the label typed", "添付資料-1", 0, "添付資料-1"},
        {"no digit", "別紙", 5, "別紙"},
        {"an empty label", "", 1, ""},
        {"Arabic-Indic digits", "ملحق ٩", 1, "ملحق ١٠"},
        {"a run of mixed kinds keeps each digit's", "1９", 1, "2０"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(countedUp(c.label, c.steps), c.expected);
    }
    // Whether the label holds a number to count: without one, a counting run stops.
    for (const char* label : {"別紙", "#/#", "", "Ⅲ", "①"}) EXPECT_FALSE(hasNumber(label)) << label;
    // Full-width and Arabic-Indic digits count as numbers just as ASCII ones do, while the Roman
    // numeral and the circled digit in the loop above do not.
    for (const char* label : {"甲第１号証", "9", "ملحق ٩"}) EXPECT_TRUE(hasNumber(label)) << label;
}

TEST(NaturalOrder, DigitsByTheirValueTheRestByCodePoint) {
    const std::vector<std::string> expected = {
        "B.pdf",    // capitals come before small letters
        "a.pdf",    // "." before any digit
        "a01.pdf",  // as large as a1: then by code point
        "a1.pdf",
        "a1_int_pg.pdf",
        "a2.pdf",
        "a10.pdf",
        "a99999999999999999999999.pdf",  // beyond any integer type
        "a100000000000000000000000.pdf",
        "b2c3.pdf",
        "b2c10.pdf",
        "b10c1.pdf",
        "資料2.pdf",
        "資料10.pdf",
        "資料１０.pdf",  // full-width digits count by value too
        "資料１１.pdf",
        "\xff"
        "2.pdf",  // not UTF-8: bytes as they are
        "\xff"
        "10.pdf",
    };
    // One starting order could hide a wrong comparison, because a sort may never compare the pair
    // in question. The same names are therefore sorted from the expected order, from its reverse,
    // and from a rotation that starts at the name with the long row of nines.
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
        std::vector<std::string> names = expected;
        if (shuffle == 1) std::reverse(names.begin(), names.end());
        if (shuffle == 2) std::rotate(names.begin(), names.begin() + 7, names.end());
        std::sort(names.begin(), names.end(),
                  [](const auto& a, const auto& b) { return naturalLess(a, b); });
        EXPECT_EQ(names, expected);
    }
    // std::sort requires a strict ordering. A naturalLess that returned true for two equal names
    // would make the sorts above undefined behaviour, so each name is also compared with itself.
    for (const auto& name : expected) EXPECT_FALSE(naturalLess(name, name)) << name;
}

// A run of digits against an ordinary character: one order, whatever the digits' script and
// whichever order the names are listed in.
TEST(NaturalOrder, DigitsAgainstOtherCharactersRankTheSameInEveryScript) {
    const std::vector<std::vector<std::string>> cases = {
        {"資料１.pdf", "資料10.pdf", "資料A.pdf"},
        {"資料２.pdf", "資料10.pdf", "資料あ.pdf", "資料甲.pdf"},
        {"ملحق ١.pdf", "ملحق 10.pdf", "ملحق A.pdf"},
        {"a.pdf", "a１.pdf", "a2.pdf", "a_b.pdf"},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.front());
        // Comparing each pair in both directions, and each name with itself, checks the ordering
        // directly: exactly one of two different names comes first, and the result agrees with
        // their positions in the list. A cycle such as １ < 10 < A < １ would fail here even if a
        // sort happened to come out right.
        for (size_t i = 0; i < expected.size(); ++i)
            for (size_t j = 0; j < expected.size(); ++j)
                EXPECT_EQ(naturalLess(expected[i], expected[j]), i < j)
                    << expected[i] << " against " << expected[j];
        std::vector<std::string> listed = expected;
        // std::next_permutation stops after the lexicographically last arrangement, so it reaches
        // all of them only when started from the smallest. Without this sort, the orders before
        // the starting one would be skipped. Four names give 24 orders, three give 6.
        std::sort(listed.begin(), listed.end());
        // The test comes before the step to the next permutation, so that the sorted arrangement
        // itself is tried too.
        do {
            std::vector<std::string> names = listed;
            std::sort(names.begin(), names.end(),
                      [](const auto& a, const auto& b) { return naturalLess(a, b); });
            EXPECT_EQ(names, expected);
        } while (std::next_permutation(listed.begin(), listed.end()));
    }
}

// One plan for a run: the settings that go in, then what each file should get. The entries of
// order, labels and starts belong together by index, and total is the same for the whole run, or
// nullopt when the numbers do not run through the folder.
struct PlanCase {
    const char* meaning;
    RunOptions options;
    const char* pg_pattern;
    long long start_pg;
    std::vector<std::string> order, labels;
    std::vector<long long> starts;
    std::optional<long long> total;
};

// Builds the switches the cases vary. The option to number from file names is not set here; the
// test that needs it sets it on its own RunOptions.
RunOptions options(bool count_label, bool pages_through, bool first_page_only = false,
                   LabelColour colour = LabelColour::Black) {
    RunOptions o;
    o.count_label = count_label;
    o.pages_through = pages_through;
    o.label_first_page_only = first_page_only;
    o.label_colour = colour;
    return o;
}

TEST(FilesOfRun, GivesEachFileItsOrderLabelAndNumbers) {
    // With the copy an earlier run made of a1, which a bundle leaves out.
    const std::vector<std::string> listing = {"a10.pdf", "a2.pdf", "a1_int_pg.pdf", "a1.pdf"};
    // The earlier copy a1_int_pg.pdf has no entry on purpose of the lookup below: pages.at throws
    // for an unknown name, so a bundle that asked for its page count would fail the test.
    const std::map<std::string, long long> pages = {{"a1.pdf", 2}, {"a2.pdf", 3}, {"a10.pdf", 1}};
    const std::vector<std::string> natural = {"a1.pdf", "a2.pdf", "a10.pdf"};
    // Four labels cover the unbundled cases, which keep all four listed names, copy included.
    // Bundled cases have three files and read just the first three entries.
    const std::vector<std::string> same_label(4, "添付資料-1");
    const std::vector<std::string> counted = {"添付資料-1", "添付資料-2", "添付資料-3"};
    // With 2, 3 and 1 pages, numbers starting at 1 give the files 1, 1 + 2 = 3 and 3 + 3 = 6.
    // Starting at 0 gives 0, 2 and 5, yet the total stays 6, because it counts pages and is not
    // the last number. Starting at 2147483647 gives 2147483649 and 2147483652, which no longer fit
    // a 32-bit int, so start numbers must stay long long throughout.
    const PlanCase cases[] = {
        {"all off: the listing's order, one settings",
         options(false, false),
         "#",
         1,
         listing,
         same_label,
         {1, 1, 1, 1},
         std::nullopt},
        {"first page only and a colour make no bundle",
         options(false, false, true, LabelColour::Red),
         "#",
         1,
         listing,
         same_label,
         {1, 1, 1, 1},
         std::nullopt},
        {"the label counts up in natural order",
         options(true, false),
         "#",
         1,
         natural,
         counted,
         {1, 1, 1},
         std::nullopt},
        {"the numbers run through",
         options(false, true),
         "#/#",
         1,
         natural,
         same_label,
         {1, 3, 6},
         6},
        {"both, from 0", options(true, true), "#/#", 0, natural, counted, {0, 2, 5}, 6},
        {"from the end of int on",
         options(false, true),
         "#",
         2147483647,
         natural,
         same_label,
         {2147483647, 2147483649, 2147483652},
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        RunSettings settings = toRunSettings({});
        settings.options = c.options;
        settings.pg_pattern = c.pg_pattern;
        settings.start_pg = c.start_pg;
        std::vector<std::string> asked;
        // Left default-constructed unless the numbers run through the folder; the cases without
        // that option are planned with no means of counting pages.
        PageCounter count;
        if (c.options.pages_through)
            count = [&](const std::string& name) {
                // Records the order of the requests, which is compared below with the run's order.
                // Counting in listing order would give the same numbers but would ask for a10.pdf
                // first.
                asked.push_back(name);
                return pages.at(name);
            };
        const auto files = filesOfRun(listing, settings, StampMode::TextAndPageNumbers, count);
        // A fatal check, because the loop below indexes the expected order, labels and starts by
        // the position of each planned file.
        ASSERT_EQ(files.size(), c.order.size());
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].name);
            EXPECT_EQ(files[i].name, c.order[i]);
            EXPECT_EQ(files[i].settings.insert_text, c.labels[i]);
            EXPECT_EQ(files[i].settings.start_pg, c.starts[i]);
            EXPECT_EQ(files[i].settings.pg_total, c.total);
            EXPECT_EQ(files[i].settings.font_size1, settings.font_size1) << "the rest unchanged";
        }
        if (c.options.pages_through) {
            EXPECT_EQ(asked, c.order) << "counted in the run's order";
        }
    }
}

TEST(FilesOfRun, NumbersTakenAreShownAsTheCopiesShowThem) {
    // Makes a planned file with just the values that numbersTaken has to show. The page count may
    // be nullopt, for a file not counted, or 0, for one without pages; both end in an empty text,
    // but they are separate inputs.
    auto file = [](long long start_pg, std::optional<long long> N, const char* pattern = "#",
                   std::optional<long long> total = std::nullopt) {
        RunFile f{"a.pdf", toRunSettings({}), N, std::nullopt};
        f.settings.start_pg = start_pg;
        f.settings.pg_pattern = pattern;
        f.settings.pg_total = total;
        return f;
    };
    // The last number is start plus pages minus 1, so 3 with three pages ends at 5. For "#/#" the
    // total is the bundle's when one is set (3/6～5/6), otherwise the file's own pages (1/2～2/2).
    // When the last file has no pages, its start of 3 was never printed, and the range ends at 3 -
    // 1 = 2.
    const std::tuple<const char*, RunFile, RunFile, const char*> cases[] = {
        {"three pages", file(3, 3), file(3, 3), "3～5"},
        {"#/# with the bundle's total", file(3, 3, "#/#", 6), file(3, 3, "#/#", 6), "3/6～5/6"},
        {"#/# of the file alone", file(1, 2, "#/#"), file(1, 2, "#/#"), "1/2～2/2"},
        {"one page", file(6, 1), file(6, 1), "6"},
        {"no pages", file(6, 0), file(6, 0), ""},
        {"not counted", file(1, std::nullopt), file(1, std::nullopt), ""},
        {"two files, the last without pages", file(1, 2), file(3, 0), "1～2"},
        {"negative numbers", file(-2, 2), file(0, 1), "-2～0"},
    };
    for (const auto& [meaning, first, last, expected] : cases)
        EXPECT_EQ(numbersTaken(first, last), expected) << meaning;
}

// ---- Runs over a folder -------------------------------------------------------------------

// a1.pdf (2 pages), a2.pdf (3) and a10.pdf (1): code point order puts a10 before a2.
struct ThreeFiles {
    ThreeFiles() {
        writePdf(dir.path / "a1.pdf", 2);
        writePdf(dir.path / "a2.pdf", 3);
        writePdf(dir.path / "a10.pdf", 1);
    }
    TempDir dir;
};

// Everything a run reported of the copies it saved.
struct SavedCopies : RunProgress {
    // Copies are kept in the order they are reported, which lets the tests pair saved[k] with the
    // k-th file of the run. The index passed in is ignored.
    void fileCopied(int, const RunFile& file) override { saved.push_back(file); }
    std::vector<RunFile> saved;
};

// The two flags decide what is stamped and so the copy's suffix: both give _int_pg, the first
// alone gives _int with labels, the second alone gives _pg with page numbers. Other fields keep
// the FormValues defaults, and the tests rely on the default label 添付資料-1.
FormValues bundleForm(const RunOptions& o, bool Val1 = true, bool Val2 = true) {
    FormValues form;
    form.Val1 = Val1;
    form.Val2 = Val2;
    form.options = o;
    return form;
}

// The run is given no folder and works in the current directory, so the change of directory has to
// stay in force until run returns. If run throws, the text written so far is lost with the stream;
// tests that check output after a failure therefore call run with a stream of their own.
std::string runIn(const fs::path& folder, const FormValues& form, RunProgress& progress) {
    ChangeDir in(folder);
    std::ostringstream out;
    run(form, out, progress);
    return out.str();
}

struct BundleCase {
    const char* meaning;
    RunOptions options;
    const char* pattern;
    // Per copy, in natural order: per page, the source's word, the label and the number.
    std::vector<std::vector<std::vector<std::string>>> copies;
};

TEST(BundleRun, StampsThreeFilesInNaturalOrderEachWithItsLabelAndNumbers) {
    const BundleCase cases[] = {
        {"label counted, numbers through",
         options(true, true),
         "#",
         {{{"Page1", "添付資料-1", "1"}, {"Page2", "添付資料-1", "2"}},
          {{"Page1", "添付資料-2", "3"},
           {"Page2", "添付資料-2", "4"},
           {"Page3", "添付資料-2", "5"}},
          {{"Page1", "添付資料-3", "6"}}}},
        {"#/# shows the bundle's total",
         options(false, true),
         "#/#",
         {{{"Page1", "添付資料-1", "1/6"}, {"Page2", "添付資料-1", "2/6"}},
          {{"Page1", "添付資料-1", "3/6"},
           {"Page2", "添付資料-1", "4/6"},
           {"Page3", "添付資料-1", "5/6"}},
          {{"Page1", "添付資料-1", "6/6"}}}},
        {"the label alone counts up; each file numbered on its own",
         options(true, false),
         "#/#",
         {{{"Page1", "添付資料-1", "1/2"}, {"Page2", "添付資料-1", "2/2"}},
          {{"Page1", "添付資料-2", "1/3"},
           {"Page2", "添付資料-2", "2/3"},
           {"Page3", "添付資料-2", "3/3"}},
          {{"Page1", "添付資料-3", "1/1"}}}},
        {"first page only",
         options(true, true, true),
         "#",
         {{{"Page1", "添付資料-1", "1"}, {"Page2", "", "2"}},
          {{"Page1", "添付資料-2", "3"}, {"Page2", "", "4"}, {"Page3", "", "5"}},
          {{"Page1", "添付資料-3", "6"}}}},
    };
    const std::vector<std::string> natural = {"a1", "a2", "a10"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        ThreeFiles folder;
        FormValues form = bundleForm(c.options);
        form.EditBox5 = c.pattern;
        SavedCopies progress;
        // The whole output is compared, not searched: two lines per file, in natural order, then
        // one closing line. An extra, missing or swapped line fails the test.
        std::string expected;
        for (const auto& stem : natural)
            expected += stem + ".pdfを読み込んでいます.\n" + stem +
                        "_int_pg.pdfに文字列およびページ番号を追加しました.\n";
        expected += "文字列およびページ番号の追加が完了しました.\n";
        EXPECT_EQ(runIn(folder.dir.path, form, progress), expected) << "the run's lines, in order";
        ASSERT_EQ(progress.saved.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(natural[k]);
            const fs::path copy = folder.dir.path / (natural[k] + "_int_pg.pdf");
            std::string report;
            EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
            EXPECT_EQ(stampsOf(copy), c.copies[k]);
            EXPECT_EQ(progress.saved[k].name, natural[k] + ".pdf");
            // The label is taken from the first page's entry because later pages have an empty one
            // when labels go on first pages only. The settings reported for the file carry the
            // counted label in both situations.
            EXPECT_EQ(progress.saved[k].settings.insert_text, c.copies[k][0][1]);
        }
    }
}

// A file counted for the numbers through the folder is read for its copy then, once, while the
// sources kept are few and small; past that it is counted from its page tree and read again at
// its turn. Either way, one that changes after the count would get numbers that do not fit it
// ("7/6"): the run stops at it, naming it, and writes nothing for it.
TEST(BundleRun, AFileChangedAfterItWasCountedStopsTheRun) {
    const struct {
        const char* meaning;
        int before;  // files listed ahead of a2.pdf besides a1.pdf
    } cases[] = {
        {"a folder whose sources are kept for their copies", 0},
        {"a folder of more sources than are kept", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        ThreeFiles folder;
        // These names sort between a1.pdf and a2.pdf: the digit 1 is equal, "." comes before "_",
        // and 1 is less than 2. They push a2.pdf back without changing what comes after it.
        for (int k = 1; k <= c.before; ++k)
            writePdf(folder.dir.path / ("a1_" + std::to_string(k) + ".pdf"), 1);
        struct ChangeAfterCounting : SavedCopies {
            // Here a2.pdf grows from 3 pages to 5. With no extra files it was planned to start at
            // 3 out of 6, so five pages would run to 7/6. With 256 extra files it starts at 259
            // out of 262 and would run to 263/262.
            void fileStarted(int i, int, const std::string&) override {
                if (i == 1) writePdf(dir / "a2.pdf", 5);
            }
            // A local struct cannot use the local variables of the function around it, so the
            // folder is handed over through this field, which must be set before the run starts.
            fs::path dir;
        } progress;
        progress.dir = folder.dir.path;
        FormValues form = bundleForm(options(false, true), false, true);
        form.EditBox5 = "#/#";
        // Declared outside the try block so that the handler can still read what was written
        // before the exception.
        std::ostringstream out;
        try {
            ChangeDir in(folder.dir.path);
            run(form, out, progress);
            ADD_FAILURE() << "the run went on";
        } catch (const CopyError& e) {
            // The reading line for a2.pdf must be the last output: no line about a finished copy
            // may follow it, and no closing line.
            EXPECT_TRUE(out.str().ends_with("a2.pdfを読み込んでいます.\n")) << out.str();
            EXPECT_EQ(std::string(e.what()), (folder.dir.path / "a2.pdf").native() +
                                                 ": ページを数えた後にファイルが変更されました");
        }
        // The copies finished before the stop remain reported: a1.pdf plus the files put in after
        // it, so 1 or 257.
        EXPECT_EQ(progress.saved.size(), 1u + c.before);
        EXPECT_FALSE(fs::exists(folder.dir.path / "a2_pg.pdf"));
    }
}

TEST(BundleRun, TheLabelAloneOnFirstPagesWithoutPageNumbers) {
    ThreeFiles folder;
    SavedCopies progress;
    runIn(folder.dir.path, bundleForm(options(true, false, true), true, false), progress);
    // The third entry, the number, is empty on all pages, and the label is empty after the first
    // page. Labels still count from file to file here, so that count does not depend on page
    // numbers being stamped.
    const std::vector<std::vector<std::vector<std::string>>> expected = {
        {{"Page1", "添付資料-1", ""}, {"Page2", "", ""}},
        {{"Page1", "添付資料-2", ""}, {"Page2", "", ""}, {"Page3", "", ""}},
        {{"Page1", "添付資料-3", ""}}};
    const char* stems[] = {"a1", "a2", "a10"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(stems[k]);
        const fs::path copy = folder.dir.path / (std::string(stems[k]) + "_int.pdf");
        std::string report;
        EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
        EXPECT_EQ(stampsOf(copy), expected[k]);
    }
}

// The label's colour as viewers paint it, the number staying black; each page's ink read from a
// colour render at one pixel per point.
TEST(BundleRun, TheLabelTakesItsColourAndTheNumberStaysBlack) {
    struct Case {
        LabelColour colour;
        const char* name;
        int r, g, b;
    };
    const Case cases[] = {{LabelColour::Black, "black", 0, 0, 0},
                          {LabelColour::Red, "red", 255, 0, 0},
                          {LabelColour::Blue, "blue", 0, 0, 255}};
    // The darkest pixel's colour in a box of 40 x 12 points whose lower-left corner is (x, y) pt.
    auto inkIn = [](const Rgb& page, double x, double y) {
        const uint8_t* darkest = nullptr;
        for (int py = static_cast<int>(y); py < y + 12; ++py)
            for (int px = static_cast<int>(x); px < x + 40; ++px) {
                const uint8_t* p = page.at(px, py);
                if (!darkest || p[0] + p[1] + p[2] < darkest[0] + darkest[1] + darkest[2])
                    darkest = p;
            }
        return std::array<int, 3>{darkest[0], darkest[1], darkest[2]};
    };
    for (const auto& c : cases) {
        TempDir dir;
        writePdf(dir.path / "a.pdf", 2);
        SavedCopies progress;
        runIn(dir.path, bundleForm(options(false, false, false, c.colour)), progress);
        for (Renderer renderer : {Renderer::Poppler, Renderer::MuPdf}) {
            for (int page = 1; page <= 2; ++page) {
                SCOPED_TRACE(std::string(c.name) + " in " + nameOf(renderer) + ", page " +
                             std::to_string(page));
                const Rgb image =
                    renderRgb(dir.path / "a_int_pg.pdf", page, 72, dir.path, renderer);
                const auto label = inkIn(image, kLabelX, 793.70);
                EXPECT_NEAR(label[0], c.r, 40);
                EXPECT_NEAR(label[1], c.g, 40);
                EXPECT_NEAR(label[2], c.b, 40);
                const auto number = inkIn(image, kNumberX, 28.35);
                // Testing the largest channel rules out a coloured number: red or blue ink would
                // have one channel near 255, even though its other two are near 0.
                EXPECT_LT(std::max({number[0], number[1], number[2]}), 60) << "the number is black";
            }
        }
    }
}

// Labels numbered from the files' names and by kanji counting, as a reader finds them in the
// copies; a name without a number gets no copy, no line on standard output, and a warning.
TEST(BundleRun, LabelsFromNamesAndKanjiCountingReadBackFromTheCopies) {
    struct Case {
        const char* meaning;
        const char* label;
        RunOptions options;
        std::vector<std::pair<std::string, int>> files;             // name and page count
        std::vector<std::vector<std::vector<std::string>>> copies;  // in the run's order
        std::vector<std::string> warned;                            // on standard error
    };
    RunOptions from_names;
    from_names.numbers_from_names = true;
    // In the first case the files are written in a different order from the copies expected: the
    // run goes by the numbers in the names, so 甲1 comes first, then 甲2-1 as branch 1 and 甲第2号証の2
    // as branch 2. Page numbers start again at 1 in each file, since pages do not run through. In
    // the last case the kanji carry over as digits do, 九 to 十 to 十一.
    const Case cases[] = {
        {"numbers and branches from the names",
         "甲第1号証",
         from_names,
         {{"準備書面.pdf", 1}, {"甲第2号証の2.pdf", 1}, {"甲2-1.pdf", 1}, {"甲1.pdf", 2}},
         {{{"Page1", "甲第1号証", "1"}, {"Page2", "甲第1号証", "2"}},
          {{"Page1", "甲第2号証の1", "1"}},
          {{"Page1", "甲第2号証の2", "1"}}},
         {"警告: 準備書面.pdf: ファイル名の始めに番号がないため、コピーを作りませんでした."}},
        {"a name decomposed, as a Mac writes it: numbered, and its copy named as listed",
         "甲第1号証",
         from_names,
         {{"\u30CF\u309A\u30F3\u30D5\u30EC\u30C3\u30C82.pdf", 1}},
         {{{"Page1", "甲第2号証", "1"}}},
         {}},
        {"kanji counted from file to file",
         "甲第九号証",
         options(true, false),
         {{"a1.pdf", 1}, {"a2.pdf", 1}, {"a10.pdf", 1}},
         {{{"Page1", "甲第九号証", "1"}},
          {{"Page1", "甲第十号証", "1"}},
          {{"Page1", "甲第十一号証", "1"}}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        for (const auto& [name, pages] : c.files) writePdf(dir.path / name, pages);
        FormValues form = bundleForm(c.options);
        form.EditBox1 = c.label;
        ChangeDir in(dir.path);
        std::ostringstream out, err;
        SavedCopies progress;
        // This form of run takes a second stream for warnings, so the test can show that the
        // skipped file is named there and not in the ordinary output.
        run(form, out, err, progress);
        ASSERT_EQ(progress.saved.size(), c.copies.size());
        EXPECT_EQ(out.str().find("準備書面"), std::string::npos) << out.str();
        EXPECT_FALSE(fs::exists(dir.path / "準備書面_int_pg.pdf"));
        std::vector<std::string> warned;
        std::istringstream lines(err.str());
        // Splitting into lines drops the line ends, and an empty stream gives an empty list, which
        // is what cases without warnings expect.
        for (std::string line; std::getline(lines, line);) warned.push_back(line);
        EXPECT_EQ(warned, c.warned);
        for (size_t k = 0; k < c.copies.size(); ++k) {
            // The path is built from the name the run reported, not from the table, because the
            // table lists files in writing order. It also keeps the decomposed spelling, so the
            // copy must exist under the name as listed.
            const fs::path copy = dir.path / withSuffix(progress.saved[k].name, "_int_pg.pdf");
            SCOPED_TRACE(copy.filename().native());
            std::string report;
            EXPECT_TRUE(qpdfCheckClean(copy, &report)) << report;
            EXPECT_EQ(stampsOf(copy), c.copies[k]);
        }
    }
}

TEST(BundleRun, AFileThatCannotBeCountedEndsTheRunBeforeAnyCopy) {
    ThreeFiles folder;
    // The damaged file is second in natural order. Since pages are counted for the whole folder
    // before copying starts, even a1.pdf, which is intact and comes first, must get no copy.
    writeBytes(folder.dir.path / "a2.pdf", "%PDF-1.4\nthis is not a PDF\n");
    const auto before = namesIn(folder.dir.path);
    SavedCopies progress;
    std::ostringstream out;
    ChangeDir in(folder.dir.path);
    try {
        run(bundleForm(options(true, true)), out, progress);
        FAIL() << "the run went through";
    } catch (const CopyError& e) {
        EXPECT_NE(std::string(e.what()).find("/a2.pdf: "), std::string::npos) << e.what();
    }
    // Counting a1.pdf succeeded and left no line, so the output holds just the line of the file
    // that failed.
    EXPECT_EQ(out.str(), "a2.pdfを読み込んでいます.\n") << "its reading line, then its failure";
    EXPECT_EQ(namesIn(folder.dir.path), before) << "nothing written";
    EXPECT_TRUE(progress.saved.empty());
}

TEST(BundleRun, AFailureAfterCountingLeavesTheCopiesMadeAndSaysWhatTheyTook) {
    ThreeFiles folder;
    // a2's pages are counted, and then found too large to be drawn.
    writePdf(folder.dir.path / "a2.pdf", 3, 1e11, 841.89);
    SavedCopies progress;
    std::ostringstream out;
    {
        ChangeDir in(folder.dir.path);
        EXPECT_THROW(run(bundleForm(options(true, true)), out, progress), CopyError);
    }
    // a2.pdf has its reading line but no line saying it was stamped, and the closing line is
    // missing because the run ended in an exception.
    EXPECT_EQ(out.str(),
              "a1.pdfを読み込んでいます.\na1_int_pg.pdfに文字列およびページ番号を追加しました.\n"
              "a2.pdfを読み込んでいます.\n");
    EXPECT_EQ(stampsOf(folder.dir.path / "a1_int_pg.pdf"),
              (std::vector<std::vector<std::string>>{{"Page1", "添付資料-1", "1"},
                                                     {"Page2", "添付資料-1", "2"}}));
    EXPECT_FALSE(fs::exists(folder.dir.path / "a10_int_pg.pdf"));
    ASSERT_EQ(progress.saved.size(), 1u);
    EXPECT_EQ(progress.saved[0].settings.insert_text, "添付資料-1");
    // One copy was saved, so it serves as both first and last file: start 1 with 2 pages gives
    // 1～2.
    EXPECT_EQ(numbersTaken(progress.saved[0], progress.saved[0]), "1～2");
}

}  // namespace
}  // namespace morvane
