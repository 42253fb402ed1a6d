// The numbers of a bundle's labels: kanji numerals counted as people write them, exhibit numbers
// read from file names (and the names that must not give one), and labels that take them.
#include "stamping/bundle/numbering.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stamping/bundle/bundle.h"
#include "stamping/bundle/file_names.h"
#include "stamping/run_settings.h"

namespace morvane {
namespace {

// Each row puts a whole label through countedUp and compares the whole result, so the text around
// the number has to come back unchanged as well as the number being right.
TEST(KanjiCounting, CountsKanjiNumeralsAsTheyAreWritten) {
    struct Case {
        const char* meaning;
        const char* label;
        // Steps are counted from the label typed, which belongs to the first file: 0 leaves it
        // alone, and the twelfth file is 11 steps on, from 一 to 十二.
        long long steps;
        const char* expected;
    };
    // The results fix one spelling: 十, 百 and 千 stand without 一 in front, but 万 takes it, so 999 +
    // 1 gives 千 while 9999 + 1 gives 一万. Reading is wider than writing, as 一千 is accepted and
    // comes back as 千一 after one step. With several numbers in a label the last one counts,
    // whichever kind of digit it uses. Labels that give no number come back as they were, with no
    // error.
    const Case cases[] = {
        {"one step", "甲第九号証", 1, "甲第十号証"},
        {"past ten", "甲第十号証", 1, "甲第十一号証"},
        {"to twenty", "甲第十九号証", 1, "甲第二十号証"},
        {"to a hundred", "甲第九十九号証", 1, "甲第百号証"},
        {"past a hundred", "甲第百九号証", 2, "甲第百十一号証"},
        {"to a thousand", "資料九百九十九", 1, "資料千"},
        {"to ten thousand", "資料九千九百九十九", 1, "資料一万"},
        {"within ten thousands", "資料一万九千九百九十九", 1, "資料二万"},
        {"the twelfth file", "甲第一号証", 11, "甲第十二号証"},
        {"the first file keeps the label typed", "甲第一号証", 0, "甲第一号証"},
        {"一千 reads as a thousand, written 千", "資料一千", 1, "資料千一"},
        {"after 第 before other kanji", "第一準備書面", 1, "第二準備書面"},
        {"a branch in kanji is the last number", "甲第二号証の一", 1, "甲第二号証の二"},
        {"decimal digits after kanji count", "甲第九号証の1", 1, "甲第九号証の2"},
        {"kanji after decimal digits count", "甲第1号証の九", 1, "甲第1号証の十"},
        {"zero alone", "資料〇", 1, "資料一"},
        {"a word of kanji is no number: the digits count", "一覧1", 1, "一覧2"},
        {"no number: 一覧", "別紙一覧", 3, "別紙一覧"},
        {"no number: 十分", "十分な資料", 3, "十分な資料"},
        {"positional digits read as nothing", "資料一〇", 1, "資料一〇"},
        {"repeated digits read as nothing", "資料二二", 1, "資料二二"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(countedUp(c.label, c.steps), c.expected);
        // One step is used here instead of the row's own count, because the row with 0 steps has a
        // number and still comes back unchanged.
        EXPECT_EQ(hasNumber(c.label), countedUp(c.label, 1) != c.label) << "hasNumber agrees";
    }
}

TEST(KanjiCounting, StopsAtTheLargestNumeralWrittenInsteadOfWrappingRound) {
    // 九千九百九十九万九千九百九十八 is 99,999,998, so one step reaches 99,999,999, the last numeral that can be
    // written. The next line asks for one more and must get an error, not a label that starts
    // over.
    EXPECT_EQ(countedUp("資料九千九百九十九万九千九百九十八", 1),
              "資料九千九百九十九万九千九百九十九");
    EXPECT_THROW(countedUp("資料九千九百九十九万九千九百九十九", 1), SettingsError);
    // The step count is the largest long long, so adding it to 1 in that type would overflow
    // before the sum could be compared with the limit. The range has to be checked without relying
    // on that sum.
    EXPECT_THROW(countedUp("資料一", 9'223'372'036'854'775'807LL), SettingsError);
}

TEST(NumberInName, ReadsTheExhibitNumberAtTheStartOfTheName) {
    struct Case {
        const char* name;
        // The number is compared as normalised text: 001 reads as "1" and full-width １２ as "12".
        // "0" is a number like any other, so having none needs nullptr, not a zero or an empty
        // string.
        const char* number;  // nullptr: none
        const char* branch;
        // Compared only in rows without a number. It separates a name rejected because it opens
        // with a date from one that just has no usable number.
        bool date = false;
    };
    // A doubtful name gives nothing instead of a part of itself: 甲2-1-3 is not cut down to 2-1,
    // and 甲2.5 does not become 2. A date after a prefix, as in 甲2024-05-01, gives no number
    // either, yet is not flagged, since the name does not start with it. Digits after the exhibit
    // number and a space do no harm: 甲3 2023年度決算 is still 3.
    const Case cases[] = {
        {"甲1.pdf", "1", ""},
        {"甲2-1.pdf", "2", "1"},
        {"甲2の2.pdf", "2", "2"},
        {"甲第2号証の3.pdf", "2", "3"},
        {"甲第2号証.pdf", "2", ""},
        {"甲2_1.pdf", "2", "1"},
        {"甲9 契約書.pdf", "9", ""},
        {"甲001_領収書.pdf", "1", ""},
        {"１２.pdf", "12", ""},
        {"乙3.pdf", "3", ""},
        {"疎甲4-2.pdf", "4", "2"},
        {"A5.pdf", "5", ""},
        {"甲0.pdf", "0", ""},
        {"甲12－3.pdf", "12", "3"},
        {"甲3 2023年度決算.pdf", "3", ""},
        // Names that must not give a number.
        {"2024-05-01 請求書.pdf", nullptr, "", true},
        {"20240501_メモ.pdf", nullptr, "", true},
        {"20240501.pdf", nullptr, "", true},
        {"240501_メモ.pdf", nullptr, "", true},
        {"2024年5月1日 陳述書.pdf", nullptr, "", true},
        {"2024_0501 メモ.pdf", nullptr, "", true},
        {"令和6年5月1日 陳述書.pdf", nullptr, "", true},
        {"準備書面.pdf", nullptr, ""},
        {"甲.pdf", nullptr, ""},
        {"（甲1）.pdf", nullptr, ""},
        {"甲 1.pdf", nullptr, ""},
        {"甲2-1-3.pdf", nullptr, ""},
        {"甲2.5.pdf", nullptr, ""},
        {"R6.5.1 議事録.pdf", nullptr, ""},
        {"甲2024-05-01.pdf", nullptr, ""},
        {"甲十二.pdf", nullptr, ""},
        {"\xff\xfe.pdf", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NumberInName read = numberInName(c.name);
        if (!c.number) {
            // The message is evaluated only when the check fails, which means found holds a value,
            // so the dereference never meets an empty one.
            EXPECT_FALSE(read.found) << read.found->number << " made up";
            EXPECT_EQ(read.starts_with_date, c.date);
            continue;
        }
        // ASSERT leaves the test on failure, which keeps the two dereferences below from running
        // on an empty value.
        ASSERT_TRUE(read.found);
        EXPECT_EQ(read.found->number, c.number);
        EXPECT_EQ(read.found->branch, c.branch);
    }
}

// Names as a Mac writes them, decomposed (NFD), read as their composed form: the same number, the
// same count of characters, the same place among other names.
TEST(ComposedNames, ADecomposedNameReadsAsItsComposedForm) {
    struct Case {
        const char* meaning;
        // The decomposed names are spelled with escapes because both forms look the same when
        // drawn.
        std::string listed, composed;
        const char* number;  // nullptr: none
        const char* branch;
    };
    const Case cases[] = {
        {"a handakuten on katakana", "\u30CF\u309A\u30F3\u30D5\u30EC\u30C3\u30C82.pdf",
         "パンフレット2.pdf", "2", ""},
        {"a dakuten, and a branch", "\u30AB\u3099\u30A4\u30C93-1.pdf", "ガイド3-1.pdf", "3", "1"},
        {"a kana prefix of 号証", "\u30B7\u3099\u30E7\u30A6\u7B2C4\u53F7\u8A3C\u306E2.pdf",
         "ジョウ第4号証の2.pdf", "4", "2"},
        {"accents on Latin letters", "re\u0301sume\u03015.pdf", "résumé5.pdf", "5", ""},
        {"Hangul in its letters", "\u110C\u1161\u1105\u116D6.pdf", "자료6.pdf", "6", ""},
        {"composed already", "甲1.pdf", "甲1.pdf", "1", ""},
        {"half-width kana stay half-width: composed is not folded", "ﾊﾟﾝﾌ7.pdf", "ﾊﾟﾝﾌ7.pdf", "7",
         ""},
        {"bytes that are not UTF-8 stay, the rest composed", "\xff\u30CF\u309A8.pdf",
         "\xff\u30D18.pdf", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(composedName(c.listed), c.composed);
        // The name goes in as listed, not as composed above, so numberInName has to cope with
        // separate marks itself and callers need not compose first.
        const NumberInName read = numberInName(c.listed);
        if (c.number) {
            ASSERT_TRUE(read.found);
            EXPECT_EQ(read.found->number, c.number);
            EXPECT_EQ(read.found->branch, c.branch);
        } else {
            EXPECT_FALSE(read.found);
        }
        // In the first row the listed name has 12 code points and the composed one 11, because ハ
        // and its mark are two. Both must count as 11.
        EXPECT_EQ(charactersIn(c.listed), charactersIn(c.composed)) << "as a person counts them";
    }

    // Decomposed, ガ is カ and a mark, and カ sorts before ガ: read as listed, every decomposed
    // name would come before every composed one, whatever its number.
    const std::string ga = "\u30AB\u3099";
    // The two forms alternate so that a plain comparison of characters fails: it would give 11, 2,
    // 10 where 2, 10, 11 is wanted.
    const std::vector<std::string> natural = {ga + "イド2.pdf", "ガイド10.pdf", ga + "イド11.pdf",
                                              "キ.pdf"};
    std::vector<std::string> names = {natural[3], natural[1], natural[2], natural[0]};
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return naturalLess(a, b); });
    EXPECT_EQ(names, natural);
    RunOptions counted;
    counted.count_label = true;
    // runOrder has to agree with naturalLess when labels are counted up, since a file's place in
    // the order decides which number it gets.
    EXPECT_EQ(runOrder({natural[3], natural[1], natural[2], natural[0]}, counted), natural);
    // Exactly one of the two comparisons must be true. If both were false, std::sort would take
    // the names as equal and could leave them in either order; if both were true, the comparison
    // would be no valid ordering. Which name goes first is left open.
    EXPECT_TRUE(naturalLess(ga + ".pdf", "ガ.pdf") != naturalLess("ガ.pdf", ga + ".pdf"))
        << "one form and the other, both listed, in an order of their own";
}

TEST(NameNumberInLabel, ReplacesTheLabelsNumberAndBranchInTheirOwnKind) {
    struct Case {
        const char* meaning;
        const char* label;
        // Number and branch as numberInName gives them, in plain ASCII digits. An empty branch
        // removes the one in the label.
        NameNumber number;
        const char* expected;
    };
    // The label decides the style and the name only the value. Padding follows the label's leading
    // zero: 01 with 7 becomes 07, while 10 has no leading zero and becomes 7, not 07. A branch
    // takes the label's separator if it has one, otherwise の.
    const Case cases[] = {
        {"the number", "甲第1号証", {"9", ""}, "甲第9号証"},
        {"a branch added with の", "甲第1号証", {"2", "1"}, "甲第2号証の1"},
        {"the label's branch replaced", "甲第1号証の1", {"2", "3"}, "甲第2号証の3"},
        {"the label's branch dropped", "甲第1号証の1", {"4", ""}, "甲第4号証"},
        {"full-width digits stay full-width", "甲第１号証", {"12", ""}, "甲第１２号証"},
        {"ASCII digits stay ASCII", "甲第1号証", {"12", ""}, "甲第12号証"},
        {"kanji stay kanji", "甲第一号証", {"12", "2"}, "甲第十二号証の二"},
        {"the label's separator kept", "資料1-1", {"3", "2"}, "資料3-2"},
        {"zero-padded keeps its width", "資料01", {"7", ""}, "資料07"},
        {"unpadded takes the name's width", "資料10", {"7", ""}, "資料7"},
        {"the last number is the label's", "第3章 資料1", {"5", ""}, "第3章 資料5"},
        {"no number", "別紙", {"5", ""}, "別紙"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        EXPECT_EQ(withNameNumber(c.label, c.number), c.expected);
    }
    // 100,000,000 is one more than the largest numeral that can be written, and the label's own
    // number is in kanji, so the value cannot be put into it.
    EXPECT_THROW(withNameNumber("甲第一号証", {"100000000", ""}), SettingsError)
        << "past the largest kanji numeral";
}

// Settings from an empty form, with the label and the two numbering options written in afterwards,
// so each test states only what it depends on.
RunSettings labelSettings(const char* label, bool count_label, bool from_names) {
    RunSettings s = toRunSettings(FormValues{});
    s.insert_text = label;
    s.options.count_label = count_label;
    s.options.numbers_from_names = from_names;
    return s;
}

// With numbers from names, the files in exhibit order: by the number each name gives, then its
// branch; the names that give none after them, left out.
TEST(ExhibitOrder, ByTheNamesNumberThenItsBranchAndTheUnnumberedLast) {
    struct Case {
        const char* meaning;
        std::vector<std::string> order;  // listed in reverse
    };
    const std::string decomposed_pa = "\u30CF\u309A";  // パ as a Mac writes it
    // Plain natural order would fail here: it compares 第 with the digit 1 and puts 甲10 before
    // 甲第2号証. Branches also compare by value across separators, so の1, -2 and _10 come in that
    // order, after the bare 2.
    const Case cases[] = {
        {"exhibits as a law office names them",
         {"甲1.pdf", "甲2-1.pdf", "甲2の2.pdf", "甲第3号証.pdf", "甲4 契約書.pdf", "甲5.pdf"}},
        {"by value, not by the characters before it",
         {"甲第2号証.pdf", "甲10.pdf", "甲第100号証.pdf"}},
        {"a number without a branch before its branches",
         {"甲2.pdf", "甲2の1.pdf", "甲2-2.pdf", "甲2_10.pdf", "甲3.pdf"}},
        {"full-width and zero-padded digits by value", {"甲001.pdf", "甲２.pdf", "甲００３.pdf"}},
        {"one number twice: in natural order", {"甲1.pdf", "甲第1号証.pdf", "甲2.pdf"}},
        {"names without a number after every numbered one, in natural order",
         {"甲1.pdf", "甲20.pdf", "2024-05-01 請求書.pdf", "準備書面.pdf"}},
        {"a decomposed name by its number",
         {decomposed_pa + "ンフ2.pdf", "パンフ10.pdf", decomposed_pa + "ンフ11.pdf"}},
    };
    RunOptions from_names;
    from_names.numbers_from_names = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        // Handing the names over reversed makes a result left in listing order fail in every row.
        EXPECT_EQ(runOrder({c.order.rbegin(), c.order.rend()}, from_names), c.order);
    }
    EXPECT_EQ(runOrder({"甲1_int.pdf", "甲2.pdf", "甲1.pdf"}, from_names),
              (std::vector<std::string>{"甲1.pdf", "甲2.pdf"}))
        << "an earlier run's copy is left out as in any bundle";
}

// Each file's label as the bundle numbers it; the names that give none are left out, take no
// page numbers and are not read.
TEST(FilesOfRun, LabelsFromNamesLeaveUnnumberedFilesOut) {
    const std::vector<std::string> listing = {"甲2の1.pdf", "準備書面.pdf", "甲10.pdf",
                                              "2024-05-01 請求書.pdf", "甲1.pdf"};
    RunSettings settings = labelSettings("甲第1号証", false, true);
    settings.options.pages_through = true;
    std::vector<std::string> counted;
    const auto files =
        filesOfRun(listing, settings, StampMode::TextAndPageNumbers, [&](const std::string& name) {
            counted.push_back(name);
            return 2LL;
        });
    // Flattened into tuples so that one comparison covers order, label, missing number and start
    // page. Files without a number show -1 in place of a start page.
    std::vector<std::tuple<std::string, std::string, bool, bool, long long>> got;
    for (const auto& f : files)
        got.emplace_back(f.name, f.settings.insert_text, f.missing_number.has_value(),
                         f.missing_number && f.missing_number->starts_with_date,
                         f.missing_number ? -1 : f.settings.start_pg);
    const std::vector<std::tuple<std::string, std::string, bool, bool, long long>> expected = {
        {"甲1.pdf", "甲第1号証", false, false, 1},
        {"甲2の1.pdf", "甲第2号証の1", false, false, 3},
        {"甲10.pdf", "甲第10号証", false, false, 5},
        {"2024-05-01 請求書.pdf", "", true, true, -1},
        {"準備書面.pdf", "", true, false, -1},
    };
    EXPECT_EQ(got, expected);
    // Pages are counted in exhibit order, not listing order, and the two names without a number
    // never reach the counter.
    EXPECT_EQ(counted, (std::vector<std::string>{"甲1.pdf", "甲2の1.pdf", "甲10.pdf"}));
    // Three files of two pages make 6; counting all five listed would give 10.
    EXPECT_EQ(files[0].settings.pg_total, 6) << "the bundle's total counts the copies' pages";
}

TEST(FilesOfRun, ALabelWithNothingToNumberStopsTheRunWhereTheLabelIsStamped) {
    struct Case {
        const char* meaning;
        const char* label;
        bool count_label, from_names;
        StampMode mode;
        bool stops;
    };
    // An error needs both a numbering option switched on and a mode that stamps the label. With
    // PageNumbers the label 別紙 is not used, so its lack of a number does not matter.
    const Case cases[] = {
        {"counting a label without a number", "証拠の写し", true, false, StampMode::Text, true},
        {"counting an empty label", "", true, false, StampMode::TextAndPageNumbers, true},
        {"names into a label without a number", "別紙", false, true, StampMode::Text, true},
        {"counting kanji", "甲第一号証", true, false, StampMode::Text, false},
        {"the label not stamped", "別紙", true, false, StampMode::PageNumbers, false},
        {"no numbering", "別紙", false, false, StampMode::Text, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const RunSettings s = labelSettings(c.label, c.count_label, c.from_names);
        bool counted = false;
        const PageCounter count = [&](const std::string&) {
            counted = true;
            return 1LL;
        };
        if (c.stops) {
            try {
                filesOfRun({"a.pdf", "b.pdf"}, s, c.mode, count);
                // Reached only if nothing was thrown. It records the failure and lets the loop go
                // on to the remaining rows.
                ADD_FAILURE() << "the run went on";
            } catch (const SettingsError& e) {
                // The message has to quote the label between 「 and 」, so for the empty label it
                // must contain 「」.
                EXPECT_NE(std::string(e.what()).find(std::string("「") + c.label + "」"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(counted) << "stopped before any file was read";
        } else {
            EXPECT_NO_THROW(filesOfRun({"a.pdf", "b.pdf"}, s, c.mode, count));
        }
    }
}

}  // namespace
}  // namespace morvane
