/*
 * Turns the text of the window's fields into the numbers and options a run works with, and its two
 * check boxes into a stamp mode and that mode's texts. toRunSettings puts each numeric field
 * through toWholeNumber, then checks font sizes and start page against their limits; the first
 * field to fail ends the conversion with a ConversionError. The mode is chosen apart from this by
 * stampModeFor, and no state is kept between calls.
 */
#include "stamping/run_settings.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "stamping/decimal_digits.h"
#include "stamping/messages.h"

namespace morvane {

namespace {

// ASCII is answered without ICU's tables, as for digits.
bool isWhiteSpace(UChar32 c) {
    return c < 0x80 ? c == ' ' || (c >= 9 && c <= 13) : u_isUWhiteSpace(c);
}

}  // namespace

std::optional<int> toWholeNumber(std::string_view utf8) {
    // Counts bytes, not characters, and comes before decoding, so an overlong text is refused
    // without being walked.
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
    // True only just after a digit, so an underscore must stand between two digits: "1_000" gives
    // 1000, while "_1", "1__0" and "1_" are refused.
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
        // Checked after each digit, so value stays far below the range of long long however many
        // digits follow.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
        digit_before = true;
    }
    // Empty or blank text and a lone sign end here, having had no digit.
    if (!digit_before) return std::nullopt;
    if (negative) value = -value;
    // Stops 2147483648 without a minus; with one it is already -2147483648, which fits.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

// With Val1 clear, the label's options go back to fixed values whatever the form holds, and the
// rest pass through. A new option that concerns only the label needs resetting here too, or it
// stays in effect without a label.
RunOptions optionsInEffect(const RunOptions& options, bool Val1) {
    if (Val1) return options;
    RunOptions o = options;
    o.count_label = false;
    o.numbers_from_names = false;
    o.label_first_page_only = false;
    o.label_colour = LabelColour::Black;
    o.label_boxed = false;
    o.label_right_aligned = false;
    return o;
}

// The numeric fields of both blocks are converted whether or not their box is ticked, so a bad
// value in an unticked block still throws.
RunSettings toRunSettings(const FormValues& form) {
    // A field is named as the window shows it, by its block and caption: the user never sees
    // the widget's name.
    auto whole = [](std::string_view block, std::string_view caption, const std::string& text) {
        if (auto n = toWholeNumber(text)) return *n;
        throw ConversionError(notWholeNumberMessage(block, caption, text));
    };
    auto size = [&](std::string_view block, const std::string& text) {
        const int n = whole(block, kFontSizeCaption, text);
        if (n < kSmallestFontSize)
            throw ConversionError(
                belowLowestMessage(block, kFontSizeCaption, text, kSmallestFontSize));
        return n;
    };
    auto start_page = [&](std::string_view block, const std::string& text) {
        const int n = whole(block, kStartPageCaption, text);
        // Both limits are themselves accepted.
        if (n < -kFarthestStartPage || n > kFarthestStartPage)
            throw ConversionError(outsideRangeMessage(block, kStartPageCaption, text,
                                                      -kFarthestStartPage, kFarthestStartPage));
        return n;
    };
    constexpr std::string_view label = kLabelBlock, page_numbers = kPageNumbersBlock;
    RunSettings s;
    s.insert_text = form.EditBox1;
    s.font_size1 = size(label, form.EditBox2);
    s.x1 = whole(label, kXCaption, form.EditBox3);
    s.y1 = whole(label, kYCaption, form.EditBox4);
    s.pg_pattern = form.EditBox5;
    s.start_pg = start_page(page_numbers, form.EditBox6);
    s.font_size2 = size(page_numbers, form.EditBox7);
    s.x2 = whole(page_numbers, kXCaption, form.EditBox8);
    s.y2 = whole(page_numbers, kYCaption, form.EditBox9);
    s.options = optionsInEffect(form.options, form.Val1);
    return s;
}

std::optional<StampMode> stampModeFor(bool Val1, bool Val2) {
    if (Val1 && Val2) return StampMode::TextAndPageNumbers;
    if (Val1) return StampMode::Text;
    if (Val2) return StampMode::PageNumbers;
    return std::nullopt;
}

const ModeTexts& textsFor(StampMode mode) {
    switch (mode) {
        case StampMode::Text:
            return kTextModeTexts;
        case StampMode::PageNumbers:
            return kPageNumbersModeTexts;
        case StampMode::TextAndPageNumbers:
            return kBothModesTexts;
    }
    // Reached only by a value outside the enumerators.
    return kPageNumbersModeTexts;
}

}  // namespace morvane
