// The courts' e-filing limits: after each copy is made, a name longer than 50 characters and,
// where pages keep their size, a page of neither A4 nor A3 are warned of; the copy is still made.
#include "stamping/stamps/filing_limits.h"

#include <gtest/gtest.h>

#include <sstream>

#include "stamping/bundle/file_names.h"
#include "stamping/run.h"
#include "tests/fixtures.h"

namespace morvane {
namespace {

using namespace morvane::testing;

// Two table tests call the limit checks directly, on page sizes in points and on names; the third
// puts both limits through a whole run in a temporary folder and reads the warnings back from its
// error stream. A page passes when both its sides fit one sheet, either way round: 3 points off is
// still A4, 4 is not, and A4's width with A3's height is neither.
TEST(FilingLimits, A4AndA3EitherWayWithinAFewPoints) {
    const std::tuple<const char*, PageSize, bool> cases[] = {
        {"A4", {595.28, 841.89}, true},
        {"A4 on its side", {841.89, 595.28}, true},
        {"A3", {841.89, 1190.55}, true},
        {"A3 on its side", {1190.55, 841.89}, true},
        {"A4 as programs round it", {595, 842}, true},
        {"A4 three points wide of it", {598.28, 844.89}, true},
        {"A4 four points wide of it", {599.28, 841.89}, false},
        {"US Letter", {612, 792}, false},
        {"B4", {728.5, 1031.8}, false},
        {"A5", {419.53, 595.28}, false},
        {"A4 across, A3 down", {595.28, 1190.55}, false},
    };
    for (const auto& [meaning, size, filed] : cases)
        EXPECT_EQ(isFilingPageSize(size), filed) << meaning;
}

// Code points are counted, not bytes or UTF-16 units: 𠮷 takes four bytes in UTF-8 but counts as 1,
// so with ".pdf" it makes 5. Bytes that are no UTF-8 count one apiece.
TEST(FilingLimits, CharactersAreCountedAsAPersonCountsThem) {
    EXPECT_EQ(charactersIn("a_pg.pdf"), 8);
    EXPECT_EQ(charactersIn("甲第1号証_int.pdf"), 13);
    EXPECT_EQ(charactersIn("𠮷.pdf"), 5);
    EXPECT_EQ(charactersIn("\xff\xfe.pdf"), 6);
}

TEST(FilingLimits, ARunWarnsAfterEachCopyPastTheLimitsAndStillMakesIt) {
    std::string stem_43, stem_44;
    // The limit applies to the copy's name: 43 characters and the 7 of "_pg.pdf" make exactly 50,
    // and one more makes 51.
    for (int k = 0; k < 43; ++k) stem_43 += "証";
    stem_44 = stem_43 + "拠";
    struct Case {
        const char* meaning;
        std::string name;
        double width, height;
        bool keep_page_size;
        std::vector<std::string> warned;
    };
    const Case cases[] = {
        {"a copy's name of 50 characters", stem_43 + ".pdf", 595.28, 841.89, false, {}},
        {"of 51 characters",
         stem_44 + ".pdf",
         595.28,
         841.89,
         false,
         {"警告: " + stem_44 +
          "_pg.pdf: ファイル名が 51 文字あり、電子提出の上限の 50 文字を超えています."}},
        // Only a page cut by A4 is warned of: the copy's page is A4.
        {"a Letter page on A4 is A4", "a.pdf", 612, 792, false, {"cut"}},
        {"a Letter page keeping its size",
         "a.pdf",
         612,
         792,
         true,
         {"警告: a_pg.pdf: 1 ページ目が 215.9 × 279.4 mm で、電子提出できる A4 でも A3 "
          "でもありません."}},
        {"an A3 page keeping its size", "a.pdf", 1190.55, 841.89, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        // Both pages get the odd size, yet a single warning is expected, naming page 1.
        writePdf(dir.path / c.name, 2, c.width, c.height);
        FormValues form;
        form.options.keep_page_size = c.keep_page_size;
        // Declared after dir, so it is destroyed first and the working folder is left before it is
        // deleted.
        ChangeDir in(dir.path);
        std::ostringstream out, err;
        RunProgress progress;
        run(form, out, err, progress);
        EXPECT_TRUE(fs::exists(dir.path / withSuffix(c.name, "_pg.pdf"))) << "the copy is made";
        std::vector<std::string> warned;
        std::istringstream lines(err.str());
        for (std::string line; std::getline(lines, line);) warned.push_back(line);
        std::vector<std::string> expected = c.warned;
        // "cut" stands for a line holding the temporary folder's path, which is known only now.
        for (auto& line : expected)
            if (line == "cut") line = cutOffLine((fs::canonical(dir.path) / c.name).native(), 2);
        EXPECT_EQ(warned, expected);
    }
}

}  // namespace
}  // namespace morvane
