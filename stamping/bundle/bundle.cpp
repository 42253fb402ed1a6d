#include "stamping/bundle/bundle.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "stamping/bundle/file_names.h"
#include "stamping/decimal_digits.h"

namespace morvane {

namespace {

// The values of the run of decimal digits that starts at s[i], which then lies past it; none
// when no digit starts there. Names are bytes: a malformed sequence is simply no digit.
std::vector<int> digitRunAt(std::string_view s, size_t& i) {
    std::vector<int> values;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    for (auto at = static_cast<int32_t>(i); at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        const int value = c < 0 ? -1 : digitValue(c);
        if (value < 0) break;
        values.push_back(value);
        i = static_cast<size_t>(at);
    }
    return values;
}

// By value: leading zeros do not count, and a longer number is a larger one.
int compareNumbers(const std::vector<int>& a, const std::vector<int>& b) {
    const auto significant = [](const std::vector<int>& v) {
        return std::find_if(v.begin(), v.end(), [](int d) { return d != 0; });
    };
    const auto a_from = significant(a), b_from = significant(b);
    const auto a_size = a.end() - a_from, b_size = b.end() - b_from;
    if (a_size != b_size) return a_size < b_size ? -1 : 1;
    const auto [x, y] = std::mismatch(a_from, a.end(), b_from);
    return x == a.end() ? 0 : (*x < *y ? -1 : 1);
}

// Outside their digits, names are compared byte by byte, which for UTF-8 is code point order.
// A run of digits against an ordinary byte ranks as an ASCII digit would, whatever its script:
// ranking it by its own first byte would make the order cyclic (資料１ < 資料10 < 資料A < 資料１).
int compareNaturally(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t after_a = i, after_b = j;
        const auto x = digitRunAt(a, after_a), y = digitRunAt(b, after_b);
        if (!x.empty() && !y.empty()) {
            if (const int order = compareNumbers(x, y)) return order;
            i = after_a;
            j = after_b;
            continue;
        }
        const unsigned p = x.empty() ? static_cast<unsigned char>(a[i]) : '0';
        const unsigned q = y.empty() ? static_cast<unsigned char>(b[j]) : '0';
        if (p != q) return p < q ? -1 : 1;
        ++i;
        ++j;
    }
    return (i < a.size()) - (j < b.size());
}

// Two numbers read from names, ASCII digits without leading zeros: the longer is the larger.
int compareNameNumbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Exhibit order: by the number a name starts with, then by its branch, a name without one first
// (甲2, 甲2-1, 甲2の2); names that give no number after all of them.
int compareExhibits(const std::optional<NameNumber>& a, const std::optional<NameNumber>& b) {
    if (!a || !b) return !a - !b;
    if (const int order = compareNameNumbers(a->number, b->number)) return order;
    if (a->branch.empty() || b->branch.empty()) return b->branch.empty() - a->branch.empty();
    return compareNameNumbers(a->branch, b->branch);
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    const int order = compareNaturally(composedName(a), composedName(b));
    return order != 0 ? order < 0 : a < b;
}

bool isBundle(const RunOptions& options) {
    return options.count_label || options.pages_through || options.numbers_from_names;
}

std::map<std::string, std::string> earlierCopies(const std::vector<std::string>& names) {
    const std::set<std::string> listed(names.begin(), names.end());
    std::map<std::string, std::string> copies;
    for (const auto& name : names)
        if (auto source = sourceOfCopy(name, listed)) copies.emplace(name, std::move(*source));
    return copies;
}

std::vector<std::string> runOrder(std::vector<std::string> names, const RunOptions& options) {
    if (!isBundle(options)) return names;
    const auto copies = earlierCopies(names);
    std::erase_if(names, [&](const std::string& name) { return copies.contains(name); });
    // Each name composed and read once, not at every comparison.
    struct Keyed {
        std::string composed;
        std::optional<NameNumber> number;
        std::string name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (auto& name : names)
        keyed.push_back({composedName(name),
                         options.numbers_from_names ? numberInName(name).found : std::nullopt,
                         std::move(name)});
    const bool exhibits = options.numbers_from_names;
    std::sort(keyed.begin(), keyed.end(), [exhibits](const Keyed& a, const Keyed& b) {
        if (exhibits)
            if (const int order = compareExhibits(a.number, b.number)) return order < 0;
        const int order = compareNaturally(a.composed, b.composed);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    names.clear();
    for (auto& k : keyed) names.push_back(std::move(k.name));
    return names;
}

std::vector<RunFile> filesOfRun(std::vector<std::string> names, const RunSettings& settings,
                                StampMode mode, const PageCounter& count_pages) {
    const RunOptions& options = settings.options;
    const bool labelled = mode != StampMode::PageNumbers;
    const bool from_names = labelled && options.numbers_from_names;
    const bool counted = labelled && options.count_label && !from_names;
    // Checked before anything is read: a label that cannot be numbered would stamp every file
    // alike, which a bundle is there to avoid.
    if ((from_names || counted) && !hasNumber(settings.insert_text))
        throw SettingsError(nothingToCountMessage(settings.insert_text, from_names));
    RunOptions ordered = options;
    ordered.numbers_from_names = from_names;
    names = runOrder(std::move(names), ordered);
    std::vector<RunFile> files;
    files.reserve(names.size());
    for (auto& name : names) files.push_back({std::move(name), settings, std::nullopt, {}});
    for (size_t i = 0; i < files.size(); ++i) {
        RunFile& file = files[i];
        if (counted) {
            file.settings.insert_text = countedUp(settings.insert_text, static_cast<long long>(i));
        } else if (from_names) {
            const NumberInName number = numberInName(file.name);
            if (number.found) {
                file.settings.insert_text = withNameNumber(settings.insert_text, *number.found);
            } else {
                file.settings.insert_text.clear();
                file.missing_number = number;
            }
        }
    }
    // Every file is counted before the first copy is made: "#/#" needs the bundle's total, and
    // a file that cannot be read ends the run before any of the bundle is numbered.
    // A file left out, without a copy, takes no page numbers.
    if (count_pages)
        for (RunFile& file : files)
            if (!file.missing_number) file.N = count_pages(file.name);
    if (options.pages_through) {
        if (!count_pages) throw std::logic_error("page numbers through a folder need its counts");
        long long next = settings.start_pg;
        for (RunFile& file : files) {
            if (file.missing_number) continue;
            file.settings.start_pg = next;
            next += *file.N;
        }
        for (RunFile& file : files)
            if (!file.missing_number) file.settings.pg_total = next - settings.start_pg;
    }
    return files;
}

std::string numbersTaken(const RunFile& first, const RunFile& last) {
    if (!first.N || !last.N) return "";
    const long long from = first.settings.start_pg, to = last.settings.start_pg + *last.N - 1;
    if (to < from) return "";
    auto shown = [](const RunFile& file, long long page_num) {
        return footerText(page_num, file.settings.pg_pattern,
                          file.settings.pg_total.value_or(*file.N));
    };
    return from == to ? shown(first, from) : shown(first, from) + "～" + shown(last, to);
}

}  // namespace morvane
