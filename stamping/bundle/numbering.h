// The numbers the stamps show: a page's number as text, and a label's number counted up from
// file to file or taken from a file's name. A number in a label is a run of decimal digits of
// any script, or a kanji numeral (甲第九号証); it keeps its kind whenever it changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The page number of the page at 0-based index i: "7" for pattern "#", "7/12" for "#/#",
// where page_num = start_pg + i and N is pg_total, or else the source's page count.
std::string footerText(long long page_num, const std::string& pg_pattern, long long N);

// Kanji numerals are written below this: 九千九百九十九万九千九百九十九 is the largest.
inline constexpr long long kKanjiNumeralLimit = 100'000'000;

// The label's last number counted up by steps. Decimal digits keep each digit's kind and width,
// and a run that overflows grows by one digit of its first digit's kind (資料09 + 1 = 資料10,
// ９ + 1 = １０); a kanji numeral is written anew (九 + 1 = 十, 九十九 + 1 = 百). A label without a
// number stays as it is. Throws SettingsError when a kanji numeral would reach
// kKanjiNumeralLimit.
std::string countedUp(std::string_view label, long long steps);

// Whether the label holds a number that countedUp counts and withNameNumber replaces. A run of
// kanji numerals is a number only where it reads as one: after 第, before 号, or not followed by
// another kanji (資料三, その一の二), so 一覧 and 統一見解 hold none.
bool hasNumber(std::string_view label);

// The exhibit number written at the start of a file's name: 甲2-1.pdf holds 2 with the branch 1.
struct NameNumber {
    std::string number;  // ASCII digits without leading zeros, "0" for zero
    std::string branch;  // likewise; empty when the name has no branch
};
struct NumberInName {
    std::optional<NameNumber> found;
    bool starts_with_date = false;  // why nothing was found: the name starts with a date
};

// Reads a PDF's name as listed, in its composed form (composedName): an optional prefix of
// letters, kana or kanji (甲, 乙, 疎甲, 甲第, A), then the first run of decimal digits, then an
// optional branch (-1, _1, の1, 号証の1); anything may follow that is not another number joined on
// (2.5, 2-1-3). A name that starts with a date (2024-05-01 請求書.pdf, 20240501_メモ.pdf,
// 令和6年5月1日.pdf) holds no number, and neither does one without digits where the number would
// stand.
NumberInName numberInName(std::string_view name);

// The label with its number replaced by the name's and its branch by the name's branch, each in
// the kind of digits it replaces: 甲第1号証 with 2-1 gives 甲第2号証の1, 甲第１号証 with 12 gives
// 甲第１２号証, 甲第一号証 with 12 gives 甲第十二号証. The label's number is its last; when that
// follows -, _ or の and another number stands before it, it is the branch and the one before it
// the number. A branch the label lacks is added at its end after の; a branch the name lacks is
// dropped with its の. Zero-padded digits keep their width (資料01 with 7 gives 資料07). A label
// without a number stays as it is. Throws SettingsError when a kanji numeral would reach
// kKanjiNumeralLimit.
std::string withNameNumber(std::string_view label, const NameNumber& number);

}  // namespace morvane
