#include "stamping/run_settings.h"

#include <unicode/uchar.h>

#include <limits>

#include "stamping/decimal_digits.h"

namespace morvane {

namespace {

// ASCII is answered without ICU's tables, as for digits.
bool isWhiteSpace(UChar32 c) {
    return c < 0x80 ? c == ' ' || (c >= 9 && c <= 13) : u_isUWhiteSpace(c);
}

}  // namespace

std::optional<int> toWholeNumber(std::string_view utf8) {
    if (utf8.size() > 4096) return std::nullopt;
    auto chars = codePoints(utf8);
    if (!chars) return std::nullopt;
    size_t begin = 0, end = chars->size();
    while (begin < end && isWhiteSpace((*chars)[begin])) ++begin;
    while (end > begin && isWhiteSpace((*chars)[end - 1])) --end;

    bool negative = false;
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
            const bool digit_after = i + 1 < end && digitValue((*chars)[i + 1]) >= 0;
            if (!digit_before || !digit_after) return std::nullopt;
            digit_before = false;
            continue;
        }
        const int digit = digitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 10 + digit;
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
        digit_before = true;
    }
    if (!digit_before) return std::nullopt;
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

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

std::optional<StampMode> stampModeFor(bool Val1, bool Val2) {
    if (Val1 && Val2) return StampMode::TextAndPageNumbers;
    if (Val1) return StampMode::Text;
    if (Val2) return StampMode::PageNumbers;
    return std::nullopt;
}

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
    return page_numbers;
}

std::string readInPartLine(const std::string& input_file, long long page,
                           const std::string& detail) {
    const std::string part =
        page > 0 ? std::to_string(page) + " ページ目の一部" : "ページの一覧の一部";
    return "警告: " + input_file + ": " + part + "を読み取れませんでした (" + detail + ")";
}

std::string cutOffLine(const std::string& input_file, long long pages) {
    return "警告: " + input_file + ": " + std::to_string(pages) +
           " ページが A4 に収まらず、はみ出した部分が切り取られました.";
}

}  // namespace morvane
