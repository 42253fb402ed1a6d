/*
 * Checks how the text typed in the form becomes the numbers and strings a run works with. Single
 * strings go through toWholeNumber; whole forms go through toRunSettings, starting from the
 * defaults with one or two fields spoilt, and the exact message of the ConversionError is
 * compared. The last test maps the two ticks to a mode and the mode to a file name ending. No
 * files are read or written.
 */
#include "stamping/run_settings.h"

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

// A value of nullopt means the text must be refused, which keeps a refusal apart from a number
// such as 0.
struct NumberCase {
    const char* meaning;
    const char* text;
    std::optional<int> value;
};

TEST(WholeNumber, ReadsWhatAUserTypesAndRejectsTheRest) {
    // The rows fix the grammar: blanks around are dropped, at most one ASCII sign stands directly
    // before the first digit, and single underscores may stand only between digits. Digits of
    // other scripts count by value, so U+0661 U+0664 reads as 1 and 4, giving 14. The smallest int
    // is written as -2147483647 - 1 because 2147483648 by itself does not fit an int.
    const NumberCase cases[] = {
        {"plain", "14", 14},
        {"full-width digits from a Japanese input method", "１４", 14},
        {"ASCII spaces around", " 14 ", 14},
        {"ideographic space around", "\u300014\u3000", 14},
        {"tab and newline around", "\t14\n", 14},
        {"no-break space around", "\u00a014", 14},
        {"plus sign", "+14", 14},
        {"minus sign", "-14", -14},
        {"leading zeros", "007", 7},
        {"underscore between digits", "0_14", 14},
        {"underscores grouping", "1_000_000", 1000000},
        {"Arabic-Indic digits", "\u0661\u0664", 14},
        {"largest int", "2147483647", 2147483647},
        {"smallest int", "-2147483648", -2147483647 - 1},
        {"decimal point", "14.5", std::nullopt},
        {"decimal zero", "16.0", std::nullopt},
        {"empty", "", std::nullopt},
        {"only spaces", "   ", std::nullopt},
        {"unit after", "14pt", std::nullopt},
        {"full-width minus", "\uff0d14", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"two signs", "+-1", std::nullopt},
        {"space after sign", "- 1", std::nullopt},
        {"space inside", "1 4", std::nullopt},
        {"leading underscore", "_14", std::nullopt},
        {"trailing underscore", "14_", std::nullopt},
        {"double underscore", "1__4", std::nullopt},
        {"underscore after sign", "-_1", std::nullopt},
        {"exponent", "1e3", std::nullopt},
        {"thousands separator", "1,000", std::nullopt},
        {"one past int", "2147483648", std::nullopt},
        {"one below int", "-2147483649", std::nullopt},
        {"far beyond int", "99999999999999999999999", std::nullopt},
        {"full-width plus", "\uff0b14", std::nullopt},
        {"malformed UTF-8", "1\xff", std::nullopt},
        {"superscript two is no decimal digit", "\u00b2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(toWholeNumber(c.text), c.value) << c.meaning;
}

TEST(RunSettings, ConvertsEveryFieldFromTheDefaults) {
    // Pins the form's defaults as well as their conversion, so changing a default in FormValues
    // fails here too.
    const RunSettings s = toRunSettings(FormValues{});
    EXPECT_EQ(s.insert_text, "添付資料-1");
    EXPECT_EQ(s.font_size1, 16);
    EXPECT_EQ(s.x1, 170);
    EXPECT_EQ(s.y1, 280);
    EXPECT_EQ(s.pg_pattern, "#");
    EXPECT_EQ(s.start_pg, 1);
    EXPECT_EQ(s.font_size2, 14);
    EXPECT_EQ(s.x2, 105);
    EXPECT_EQ(s.y2, 10);
}

TEST(RunSettings, KeepsTheLabelExactlyAsTyped) {
    FormValues form;
    // Blanks at both ends must survive here, whereas the number fields accept and drop them.
    form.EditBox1 = "  #/# 添付 ";
    EXPECT_EQ(toRunSettings(form).insert_text, "  #/# 添付 ");
}

TEST(RunSettings, ABadFieldFailsWhateverTheModeAndIsNamedAsTheWindowShowsIt) {
    // The pointer to member lets one loop put bad text into a different field for each row.
    struct Case {
        std::string FormValues::*field;
        const char* typed;
        const char* message;
    };
    // The message quotes the text as typed: " 1 0 " keeps its outer blanks, and an empty field
    // shows as an empty pair of brackets.
    const Case cases[] = {
        {&FormValues::EditBox2, "16pt",
         "「文字列の挿入」のフォントサイズの値「16pt」は整数ではありません."},
        {&FormValues::EditBox3, "", "「文字列の挿入」の挿入位置x(mm)の値「」は整数ではありません."},
        {&FormValues::EditBox4, "2.5",
         "「文字列の挿入」の挿入位置y(mm)の値「2.5」は整数ではありません."},
        {&FormValues::EditBox6, "一",
         "「ページ番号の挿入」の開始ページの値「一」は整数ではありません."},
        {&FormValues::EditBox7, "14pt",
         "「ページ番号の挿入」のフォントサイズの値「14pt」は整数ではありません."},
        {&FormValues::EditBox8, "x",
         "「ページ番号の挿入」の挿入位置x(mm)の値「x」は整数ではありません."},
        {&FormValues::EditBox9, " 1 0 ",
         "「ページ番号の挿入」の挿入位置y(mm)の値「 1 0 」は整数ではありません."},
    };
    for (const auto& c : cases) {
        // A fresh form for each row leaves exactly one bad field, so the message can only be about
        // that one.
        FormValues form;
        form.Val1 = true;
        form.Val2 = false;  // page-number fields are unused in Text mode, yet still converted
        form.*c.field = c.typed;
        try {
            toRunSettings(form);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ConversionError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // With two bad fields the first in the window's order is named.
    FormValues form;
    form.EditBox9 = "late";
    // EditBox3 belongs to the label and EditBox9 to the page numbers, so the label's field must be
    // reported although both would fail.
    form.EditBox3 = "early";
    try {
        toRunSettings(form);
        ADD_FAILURE() << "two bad fields were accepted";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "「文字列の挿入」の挿入位置x(mm)の値「early」は整数ではありません.");
    }
}

// A whole number its field does not take fails as a bad number does, naming the field: a size
// below a point (an invisible stamp, or one upside down), a start page past a billion either way.
// The limits themselves are taken.
TEST(RunSettings, ANumberItsFieldDoesNotTakeFailsNamingTheField) {
    struct Case {
        const char* meaning;
        std::string FormValues::*field;
        const char* typed;
        const char* message;  // none: taken
    };
    // Limits are tried from both sides: size 1 is taken and 0 refused, 1000000000 is taken and
    // 1000000001 refused. The full-width zero is first read as 0 and then refused for its range,
    // yet quoted as typed. Positions have no such limit, so even the smallest int passes.
    const Case cases[] = {
        {"a label of size 0", &FormValues::EditBox2, "0",
         "「文字列の挿入」のフォントサイズの値「0」は 1 以上にしてください."},
        {"a label of negative size", &FormValues::EditBox2, "-16",
         "「文字列の挿入」のフォントサイズの値「-16」は 1 以上にしてください."},
        {"page numbers of size 0", &FormValues::EditBox7, " ０ ",
         "「ページ番号の挿入」のフォントサイズの値「 ０ 」は 1 以上にしてください."},
        {"the smallest int as start page", &FormValues::EditBox6, "-2147483648",
         "「ページ番号の挿入」の開始ページの値「-2147483648」は -1000000000 から 1000000000 "
         "までにしてください."},
        {"one past a billion", &FormValues::EditBox6, "1000000001",
         "「ページ番号の挿入」の開始ページの値「1000000001」は -1000000000 から 1000000000 "
         "までにしてください."},
        {"a size of 1", &FormValues::EditBox7, "1", nullptr},
        {"a billion", &FormValues::EditBox6, "1_000_000_000", nullptr},
        {"minus a billion", &FormValues::EditBox6, "-1000000000", nullptr},
        {"a position far off the page", &FormValues::EditBox3, "-2147483648", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        FormValues form;
        form.*c.field = c.typed;
        try {
            toRunSettings(form);
            EXPECT_EQ(c.message, nullptr) << "taken";
        } catch (const ConversionError& e) {
            // A row that should be taken has no message; comparing with "(taken)" instead makes an
            // unexpected refusal fail and print what was thrown.
            EXPECT_STREQ(e.what(), c.message ? c.message : "(taken)");
        }
    }
}

TEST(StampMode, ComesFromTheTwoTicks) {
    EXPECT_EQ(stampModeFor(true, false), StampMode::Text);
    EXPECT_EQ(stampModeFor(false, true), StampMode::PageNumbers);
    EXPECT_EQ(stampModeFor(true, true), StampMode::TextAndPageNumbers);
    // With neither tick there is no mode at all, so callers must handle nullopt before asking for
    // texts.
    EXPECT_EQ(stampModeFor(false, false), std::nullopt);
    EXPECT_EQ(textsFor(StampMode::Text).suffix, "_int.pdf");
    EXPECT_EQ(textsFor(StampMode::PageNumbers).suffix, "_pg.pdf");
    EXPECT_EQ(textsFor(StampMode::TextAndPageNumbers).suffix, "_int_pg.pdf");
}

}  // namespace
}  // namespace morvane
