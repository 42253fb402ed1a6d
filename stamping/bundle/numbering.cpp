#include "stamping/bundle/numbering.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <vector>

#include "stamping/bundle/file_names.h"
#include "stamping/decimal_digits.h"
#include "stamping/run_settings.h"

namespace morvane {

namespace {

using Chars = std::vector<UChar32>;

bool is(UChar32 c, char32_t expected) { return c == static_cast<UChar32>(expected); }

// The kanji digits, 〇 to 九, by value.
constexpr std::u32string_view kKanjiDigits = U"〇一二三四五六七八九";

int kanjiDigit(UChar32 c) {
    const auto at = kKanjiDigits.find(static_cast<char32_t>(c));
    return at == std::u32string_view::npos ? -1 : static_cast<int>(at);
}

// 十, 百, 千 and 万 by what they multiply; 0 for any other character.
long long kanjiUnit(UChar32 c) {
    if (is(c, U'十')) return 10;
    if (is(c, U'百')) return 100;
    if (is(c, U'千')) return 1000;
    if (is(c, U'万')) return 10000;
    return 0;
}

bool isKanjiNumeral(UChar32 c) { return kanjiDigit(c) >= 0 || kanjiUnit(c) > 0; }

bool isHan(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(c, &status) == USCRIPT_HAN && U_SUCCESS(status);
}

// A kanji numeral as written in running text: 十一, 二十, 百, 千二百三十四, 一万二千; 〇 alone is
// zero. Positional forms (二〇二四) and repeated digits (二二) read as nothing.
std::optional<long long> kanjiValue(const Chars& chars, size_t begin, size_t end) {
    if (end - begin == 1 && is(chars[begin], U'〇')) return 0;
    long long total = 0, section = 0, last_unit = 10000;
    int pending = -1;
    bool ten_thousands = false;
    for (size_t i = begin; i < end; ++i) {
        const int digit = kanjiDigit(chars[i]);
        if (digit == 0) return std::nullopt;
        if (digit > 0) {
            if (pending >= 0) return std::nullopt;
            pending = digit;
            continue;
        }
        const long long unit = kanjiUnit(chars[i]);
        if (unit == 10000) {
            section += std::max(pending, 0);
            if (ten_thousands || section == 0) return std::nullopt;
            ten_thousands = true;
            total = section * 10000;
            section = 0;
        } else {
            if (unit >= last_unit) return std::nullopt;  // 十百, 百百
            section += (pending < 0 ? 1 : pending) * unit;
        }
        last_unit = unit;
        pending = -1;
    }
    return total + section + std::max(pending, 0);
}

// value, below kKanjiNumeralLimit, as running text writes it: 十, 百 and 千 without 一, and
// 一万 with it.
Chars kanjiNumeral(long long value) {
    if (value == 0) return {static_cast<UChar32>(U'〇')};
    auto below_ten_thousand = [](long long n, Chars& out) {
        const std::pair<long long, char32_t> units[] = {{1000, U'千'}, {100, U'百'}, {10, U'十'}};
        for (const auto& [unit, sign] : units) {
            const long long digit = n / unit % 10;
            if (digit > 1) out.push_back(static_cast<UChar32>(kKanjiDigits[digit]));
            if (digit > 0) out.push_back(static_cast<UChar32>(sign));
        }
        if (n % 10 > 0) out.push_back(static_cast<UChar32>(kKanjiDigits[n % 10]));
    };
    Chars out;
    if (value >= 10000) {
        below_ten_thousand(value / 10000, out);
        out.push_back(static_cast<UChar32>(U'万'));
    }
    below_ten_thousand(value % 10000, out);
    return out;
}

Chars kanjiNumeralOf(long long value, std::string_view label) {
    if (value >= kKanjiNumeralLimit) throw SettingsError(kanjiLimitMessage(std::string(label)));
    return kanjiNumeral(value);
}

// A number in a label: code points [begin, end), decimal digits or a kanji numeral.
struct NumberAt {
    size_t begin, end;
    bool kanji;
};

// A run of kanji numerals reads as a number after 第, before 号, or where no kanji follows it:
// 第一準備書面, 九号証, 資料三, その一の二; not 一覧 or 十分.
bool readsAsNumber(const Chars& chars, size_t begin, size_t end) {
    if (!kanjiValue(chars, begin, end)) return false;
    if (begin > 0 && is(chars[begin - 1], U'第')) return true;
    return end == chars.size() || is(chars[end], U'号') || !isHan(chars[end]);
}

std::vector<NumberAt> numbersIn(const Chars& chars) {
    std::vector<NumberAt> numbers;
    for (size_t i = 0; i < chars.size();) {
        size_t end = i;
        if (digitValue(chars[i]) >= 0) {
            while (end < chars.size() && digitValue(chars[end]) >= 0) ++end;
            numbers.push_back({i, end, false});
        } else if (isKanjiNumeral(chars[i])) {
            while (end < chars.size() && isKanjiNumeral(chars[end])) ++end;
            if (readsAsNumber(chars, i, end)) numbers.push_back({i, end, true});
        } else {
            end = i + 1;
        }
        i = end;
    }
    return numbers;
}

// Decimal digits are encoded as runs of ten from their zero, so a digit's kind is its zero.
UChar32 zeroOf(UChar32 digit) { return digit - digitValue(digit); }

void countDigitsUp(Chars& chars, const NumberAt& number, long long steps) {
    const UChar32 first_zero = zeroOf(chars[number.begin]);
    auto carry = static_cast<unsigned long long>(steps);
    for (size_t i = number.end; i-- > number.begin && carry > 0;) {
        const unsigned long long sum = digitValue(chars[i]) + carry % 10;
        carry = carry / 10 + sum / 10;
        chars[i] = zeroOf(chars[i]) + static_cast<UChar32>(sum % 10);
    }
    Chars grown;
    for (; carry > 0; carry /= 10)
        grown.insert(grown.begin(), first_zero + static_cast<UChar32>(carry % 10));
    chars.insert(chars.begin() + static_cast<long>(number.begin), grown.begin(), grown.end());
}

// digits (ASCII, no leading zeros) in the kind of the label's number at `like`: its digits'
// kind, and its width where its digits are zero-padded; or a kanji numeral.
Chars writtenLike(const std::string& digits, const Chars& chars, const NumberAt& like,
                  std::string_view label) {
    if (like.kanji) {
        // More digits than kanji numerals write here are refused before they could overflow.
        const long long value = digits.size() > 9 ? kKanjiNumeralLimit : std::stoll(digits);
        return kanjiNumeralOf(value, label);
    }
    const UChar32 zero = zeroOf(chars[like.begin]);
    const bool padded = digitValue(chars[like.begin]) == 0 && like.end - like.begin > 1;
    const size_t width = padded ? std::max(like.end - like.begin, digits.size()) : digits.size();
    Chars out(width - digits.size(), zero);
    for (char d : digits) out.push_back(zero + (d - '0'));
    return out;
}

bool isBranchSeparator(UChar32 c) {
    return c == '-' || c == '_' || is(c, U'の') || is(c, U'－') || is(c, U'＿') || is(c, U'‐');
}

// A separator that joins one number to the next in a name that is not an exhibit's: 2.5, 2-1-3.
bool joinsNumbers(UChar32 c) { return isBranchSeparator(c) || c == '.' || is(c, U'．'); }

// The run of decimal digits from `at`, with its end; its ASCII value without leading zeros.
std::string digitsFrom(const Chars& chars, size_t& at) {
    std::string digits;
    for (; at < chars.size() && digitValue(chars[at]) >= 0; ++at) {
        const char d = static_cast<char>('0' + digitValue(chars[at]));
        if (!(digits.empty() && d == '0')) digits += d;
    }
    return digits.empty() ? "0" : digits;
}

bool startsWith(const Chars& chars, size_t at, std::u32string_view text) {
    if (chars.size() - std::min(at, chars.size()) < text.size()) return false;
    for (size_t k = 0; k < text.size(); ++k)
        if (!is(chars[at + k], text[k])) return false;
    return true;
}

// The value of at most `width` decimal digits from `at`, which moves past them.
long long valueOf(const Chars& chars, size_t& at, size_t width) {
    long long value = 0;
    for (size_t k = 0; k < width && at < chars.size() && digitValue(chars[at]) >= 0; ++k, ++at)
        value = value * 10 + digitValue(chars[at]);
    return value;
}

size_t digitsAt(const Chars& chars, size_t at) {
    size_t n = 0;
    while (at + n < chars.size() && digitValue(chars[at + n]) >= 0) ++n;
    return n;
}

bool isMonth(long long m) { return m >= 1 && m <= 12; }
bool isDay(long long d) { return d >= 1 && d <= 31; }

// Whether a name starts with a date: 2024-05-01, 2024_0501, 2024年5月, 20240501, 240501, or an
// era's year and month (令和6年5月).
bool startsWithDate(const Chars& chars) {
    size_t at = 0;
    bool era = false;
    for (std::u32string_view name : {U"令和", U"平成", U"昭和", U"大正", U"明治"})
        if (startsWith(chars, 0, name)) {
            at = name.size();
            era = true;
        }
    const size_t year_digits = digitsAt(chars, at);
    if (year_digits == 0) return false;
    if (era) {
        at += year_digits;
        return at < chars.size() && is(chars[at], U'年');
    }
    if (year_digits == 8 || year_digits == 6) {  // 20240501, or 240501 with the year's last two
        const long long year = valueOf(chars, at, year_digits - 4);
        const long long month = valueOf(chars, at, 2);
        const bool known_year = year_digits == 6 || (year >= 1900 && year <= 2099);
        return known_year && isMonth(month) && isDay(valueOf(chars, at, 2));
    }
    const long long year = valueOf(chars, at, year_digits);
    const bool century = year_digits == 4 && year >= 1900 && year <= 2099;
    if (!century || at == chars.size() || !(joinsNumbers(chars[at]) || is(chars[at], U'年')))
        return false;
    ++at;
    const size_t month_digits = digitsAt(chars, at);
    if (month_digits == 1 || month_digits == 2) return isMonth(valueOf(chars, at, month_digits));
    if (month_digits == 4) {
        const long long m = valueOf(chars, at, 2);
        return isMonth(m) && isDay(valueOf(chars, at, 2));
    }
    return false;
}

}  // namespace

std::string footerText(long long page_num, const std::string& pg_pattern, long long N) {
    std::string text = std::to_string(page_num);
    if (pg_pattern == "#/#") text += "/" + std::to_string(N);
    return text;
}

std::string countedUp(std::string_view label, long long steps) {
    auto decoded = codePoints(label);
    if (!decoded || steps <= 0) return std::string(label);
    Chars& chars = *decoded;
    const auto numbers = numbersIn(chars);
    if (numbers.empty()) return std::string(label);
    const NumberAt& last = numbers.back();
    if (!last.kanji) {
        countDigitsUp(chars, last, steps);
        return toUtf8(chars);
    }
    const long long value = *kanjiValue(chars, last.begin, last.end);
    const long long counted = steps >= kKanjiNumeralLimit ? kKanjiNumeralLimit : value + steps;
    const Chars written = kanjiNumeralOf(counted, label);
    chars.erase(chars.begin() + static_cast<long>(last.begin),
                chars.begin() + static_cast<long>(last.end));
    chars.insert(chars.begin() + static_cast<long>(last.begin), written.begin(), written.end());
    return toUtf8(chars);
}

bool hasNumber(std::string_view label) {
    const auto decoded = codePoints(label);
    return decoded && !numbersIn(*decoded).empty();
}

NumberInName numberInName(std::string_view name) {
    if (name.ends_with(".pdf")) name.remove_suffix(4);
    const auto decoded = codePoints(composedName(name));
    if (!decoded) return {};
    const Chars& chars = *decoded;
    if (startsWithDate(chars)) return {std::nullopt, true};

    size_t at = 0;
    while (at < chars.size() && u_isalpha(chars[at])) ++at;
    if (digitsAt(chars, at) == 0) return {};
    NameNumber found{digitsFrom(chars, at), ""};
    if (startsWith(chars, at, U"号証")) at += 2;
    if (at + 1 < chars.size() && isBranchSeparator(chars[at]) && digitValue(chars[at + 1]) >= 0) {
        ++at;
        found.branch = digitsFrom(chars, at);
    }
    // Another number joined on makes the name a date, a version or a list, not an exhibit.
    const bool joined =
        at < chars.size() &&
        (digitValue(chars[at]) >= 0 || (joinsNumbers(chars[at]) && digitsAt(chars, at + 1) > 0));
    if (joined) return {};
    return {found, false};
}

std::string withNameNumber(std::string_view label, const NameNumber& number) {
    auto decoded = codePoints(label);
    if (!decoded) return std::string(label);
    const Chars& chars = *decoded;
    const auto numbers = numbersIn(chars);
    if (numbers.empty()) return std::string(label);
    NumberAt main = numbers.back();
    std::optional<NumberAt> branch;
    if (numbers.size() > 1 && main.begin > 0 && isBranchSeparator(chars[main.begin - 1])) {
        branch = main;
        main = numbers[numbers.size() - 2];
    }
    const auto from = [&](size_t a, size_t b) {
        return Chars(chars.begin() + static_cast<long>(a), chars.begin() + static_cast<long>(b));
    };
    Chars out = from(0, main.begin);
    const Chars main_written = writtenLike(number.number, chars, main, label);
    out.insert(out.end(), main_written.begin(), main_written.end());
    const size_t middle_end = branch ? branch->begin - 1 : chars.size();
    const Chars middle = from(main.end, middle_end);
    out.insert(out.end(), middle.begin(), middle.end());
    if (!number.branch.empty()) {
        out.push_back(branch ? chars[branch->begin - 1] : static_cast<UChar32>(U'の'));
        const Chars branch_written =
            writtenLike(number.branch, chars, branch.value_or(main), label);
        out.insert(out.end(), branch_written.begin(), branch_written.end());
    }
    if (branch) {
        const Chars rest = from(branch->end, chars.size());
        out.insert(out.end(), rest.begin(), rest.end());
    }
    return toUtf8(out);
}

}  // namespace morvane
