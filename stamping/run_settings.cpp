/*
 * Turns the window's typed text into the numbers a run works with, picks the mode from the two
 * check boxes, and words the messages a run shows in Japanese. toRunSettings passes each numeric
 * field through toWholeNumber, and the first one that gives nothing ends the conversion with a
 * ConversionError. The message builders only return strings, so printing or throwing them is left
 * to the caller, as is the decision that a warning applies. Apart from the constant mode texts
 * nothing is kept between calls, so the functions can be called in any order.
 */
#include "stamping/run_settings.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "stamping/decimal_digits.h"

namespace morvane {

namespace {

// ASCII is answered without ICU's tables, as for digits.
bool isWhiteSpace(UChar32 c) {
    // Past ASCII, ICU also counts the ideographic space U+3000, so one typed around a number is
    // trimmed.
    return c < 0x80 ? c == ' ' || (c >= 9 && c <= 13) : u_isUWhiteSpace(c);
}

}  // namespace

// Trims both ends, takes one sign, then builds the value digit by digit. " -1_000 " gives -1000,
// while "1__0", "_1" and "1_" give nothing.
std::optional<int> toWholeNumber(std::string_view utf8) {
    // The cap is on bytes and comes before decoding, so longer text is refused even if it is
    // mostly zeros or spaces around a small number.
    if (utf8.size() > 4096) return std::nullopt;
    auto chars = codePoints(utf8);
    if (!chars) return std::nullopt;
    size_t begin = 0, end = chars->size();
    while (begin < end && isWhiteSpace((*chars)[begin])) ++begin;
    while (end > begin && isWhiteSpace((*chars)[end - 1])) --end;

    bool negative = false;
    // One sign at most is taken; a second one, or a space after it, reaches the loop below and is
    // refused as no digit.
    if (begin < end && ((*chars)[begin] == '+' || (*chars)[begin] == '-')) {
        negative = (*chars)[begin] == '-';
        ++begin;
    }
    // One past INT_MAX is let through so that INT_MIN is reachable.
    long long value = 0;
    bool digit_before = false;
    for (size_t i = begin; i < end; ++i) {
        const UChar32 c = (*chars)[i];
        if (c == '_') {
            // Looking ahead stops at end, so an underscore followed only by trimmed white space
            // counts as trailing and is refused.
            const bool digit_after = i + 1 < end && digitValue((*chars)[i + 1]) >= 0;
            if (!digit_before || !digit_after) return std::nullopt;
            digit_before = false;
            continue;
        }
        const int digit = digitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 10 + digit;
        // Checked after every digit: value is at most 2147483648 before the next step, which then
        // makes at most 21474836489, so long long cannot overflow however many digits follow.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
        digit_before = true;
    }
    // Catches text with no digits at all: empty, only white space, or a lone sign.
    if (!digit_before) return std::nullopt;
    if (negative) value = -value;
    // Refuses 2147483648 without a minus; with one, value is already -2147483648 here and passes.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

// Fields are converted in the window's order, which decides the field named when several are bad.
// pg_total stays unset and fonts empty, for later steps to fill.
RunSettings toRunSettings(const FormValues& form) {
    // A field is named as the window shows it, by its block and caption: the user never sees
    // the widget's name.
    auto whole = [](std::string_view block, std::string_view caption, const std::string& text) {
        if (auto n = toWholeNumber(text)) return *n;
        throw ConversionError("「" + std::string(block) + "」の" + std::string(caption) + "の値「" +
                              text + "」は整数ではありません.");
    };
    constexpr std::string_view label = "文字列の挿入", page_numbers = "ページ番号の挿入";
    RunSettings s;
    s.insert_text = form.EditBox1;
    s.font_size1 = whole(label, "フォントサイズ", form.EditBox2);
    s.x1 = whole(label, "挿入位置x(mm)", form.EditBox3);
    s.y1 = whole(label, "挿入位置y(mm)", form.EditBox4);
    s.pg_pattern = form.EditBox5;
    s.start_pg = whole(page_numbers, "開始ページ", form.EditBox6);
    s.font_size2 = whole(page_numbers, "フォントサイズ", form.EditBox7);
    s.x2 = whole(page_numbers, "挿入位置x(mm)", form.EditBox8);
    s.y2 = whole(page_numbers, "挿入位置y(mm)", form.EditBox9);
    s.options = form.options;
    return s;
}

std::string labelNotInFontMessage(const std::string& insert_text, std::u32string_view characters,
                                  std::string_view font_name) {
    std::string named;
    for (char32_t c : characters) {
        char code[16];
        // Pads to four hexadecimal digits, as in U+00A5; even eight digits need 13 bytes with the
        // terminator, within the 16.
        std::snprintf(code, sizeof code, "(U+%04X)", static_cast<unsigned>(c));
        if (!named.empty()) named += "、";
        named += "「" + toUtf8({static_cast<UChar32>(c)}) + "」" + code;
    }
    return "「文字列の挿入」の挿入する文字列「" + insert_text + "」の" + named + "はフォント " +
           std::string(font_name) + " にないため描けません.";
}

// Both boxes are tested first, since Val1 alone would otherwise answer Text and drop the page
// numbers.
std::optional<StampMode> stampModeFor(bool Val1, bool Val2) {
    if (Val1 && Val2) return StampMode::TextAndPageNumbers;
    if (Val1) return StampMode::Text;
    if (Val2) return StampMode::PageNumbers;
    return std::nullopt;
}

// The texts are static, so the returned reference stays valid until the program ends.
const ModeTexts& textsFor(StampMode mode) {
    static const ModeTexts text{"_int.pdf", "{}に文字列を追加しました.",
                                "文字列の追加が完了しました."};
    static const ModeTexts page_numbers{"_pg.pdf", "{}にページ番号を追加しました.",
                                        "ページ番号の追加が完了しました."};
    static const ModeTexts both{"_int_pg.pdf", "{}に文字列およびページ番号を追加しました.",
                                "文字列およびページ番号の追加が完了しました."};
    switch (mode) {
        case StampMode::Text:
            return text;
        case StampMode::PageNumbers:
            return page_numbers;
        case StampMode::TextAndPageNumbers:
            return both;
    }
    // Reached only by a value outside the enumerators.
    return page_numbers;
}

std::string readInPartLine(const std::string& input_file, const UnreadPart& part) {
    std::string what;
    // A page takes precedence over part, which is read only when page is negative. page counts
    // from 0, so 0 prints as 1.
    if (part.page >= 0) {
        what = std::to_string(part.page + 1) + " ページ目";
    } else {
        switch (part.part) {
            case DocumentPart::PageList:
                what = "ページの一覧";
                break;
            case DocumentPart::Layers:
                what = "レイヤー";
                break;
            case DocumentPart::Outline:
                what = "しおり";
                break;
            case DocumentPart::Information:
                what = "文書情報";
                break;
            case DocumentPart::PageLabels:
                what = "ページラベル";
                break;
        }
    }
    return "警告: " + input_file + ": " + what + "の一部を読み取れませんでした (" + part.detail +
           ")";
}

namespace {

// Millimetres with one decimal, rounded up: a stamp off the page by a hair is off by 0.1 mm, never
// by "0.0 mm".
std::string millimetres(double mm) {
    char text[64];
    // Taking off 1e-6 keeps floating-point noise from adding a tenth: 0.30000000000000004 prints
    // 0.3, while 0.04 still rounds up to 0.1.
    std::snprintf(text, sizeof text, "%.1f", std::ceil(mm * 10 - 1e-6) / 10);
    return text;
}

// A page's side in millimetres, as a ruler reads it: 210, 148.5.
std::string side(double mm) {
    char text[64];
    // Rounds to the nearest tenth, unlike millimetres: 209.97 becomes "210.0", then "210".
    std::snprintf(text, sizeof text, "%.1f", std::round(mm * 10) / 10);
    std::string s = text;
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
}

}  // namespace

std::string nothingToCountMessage(const std::string& insert_text, bool from_names) {
    return std::string(from_names ? "「ファイル名の番号を使う」には、文字列「" + insert_text +
                                        "」の中に置き換える番号"
                                  : "「ファイルごとに番号を進める」には、文字列「" + insert_text +
                                        "」の中に数える番号") +
           "が要ります (数字か漢数字、例: 甲第1号証).";
}

std::string kanjiLimitMessage(const std::string& insert_text) {
    return "文字列「" + insert_text +
           "」の漢数字は 九千九百九十九万九千九百九十九 までしか書けません.";
}

// Lists the edges with a positive overhang, top first: 2.31 at the top and 1 at the right read
// 上端から 2.4 mm、右端から 1.0 mm. At least one must be positive, or the sentence names no edge. Without
// page_mm the page is called A4 and the page number is ignored.
std::string stampOffPageMessage(bool label, const std::string& text, const Overhang& mm,
                                std::optional<std::pair<double, double>> page_mm, long long page) {
    std::string sides;
    const std::pair<double, const char*> edges[] = {
        {mm.top, "上端"}, {mm.bottom, "下端"}, {mm.left, "左端"}, {mm.right, "右端"}};
    for (const auto& [by, edge] : edges) {
        if (by <= 0) continue;
        if (!sides.empty()) sides += "、";
        sides += std::string(edge) + "から " + millimetres(by) + " mm";
    }
    const std::string where = page_mm
                                  ? std::to_string(page) + " ページ目 (" + side(page_mm->first) +
                                        " × " + side(page_mm->second) + " mm)"
                                  : std::string("A4 のページ");
    const std::string field =
        label ? "「文字列の挿入」の文字列「" : "「ページ番号の挿入」のページ番号「";
    return field + text + "」が " + where + (page_mm ? " の" : "の") + sides + " はみ出します.";
}

std::string noNameNumberLine(const std::string& name, bool starts_with_date) {
    return "警告: " + name +
           (starts_with_date
                ? ": ファイル名が日付で始まるため番号とみなさず、文字列を入れていません."
                : ": ファイル名の始めに番号がないため、文字列を入れていません.");
}

std::string longNameLine(const std::string& copy_name, long long characters) {
    return "警告: " + copy_name + ": ファイル名が " + std::to_string(characters) +
           " 文字あり、電子提出の上限の " + std::to_string(kFilingNameLimit) +
           " 文字を超えています.";
}

// page is printed as given, unlike the page in readInPartLine, which counts from 0.
std::string filingPageSizeLine(const std::string& copy_name, long long page, double width_mm,
                               double height_mm) {
    return "警告: " + copy_name + ": " + std::to_string(page) + " ページ目が " + side(width_mm) +
           " × " + side(height_mm) + " mm で、電子提出できる A4 でも A3 でもありません.";
}

// pages is how many pages were cut, not the number of one page.
std::string cutOffLine(const std::string& input_file, long long pages) {
    return "警告: " + input_file + ": " + std::to_string(pages) +
           " ページが A4 に収まらず、はみ出した部分が切り取られました.";
}

}  // namespace morvane
