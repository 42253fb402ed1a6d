#include "stamping/copy/navigation/page_labels.h"

#include <algorithm>
#include <optional>
#include <string>

namespace morvane::navigation {

namespace {

// Labels showing the numbers from first on, for count pages. A label's number starts at 1, so
// a number below it is written whole, as the label's prefix, page by page.
std::vector<Handle> numberLabels(long long first, long long count) {
    std::vector<Handle> nums;
    long long k = 0;
    for (; k < count && first + k < 1; ++k) {
        nums.push_back(Handle::newInteger(k));
        nums.push_back(
            Handle::newDictionary({{"/P", Handle::newString(std::to_string(first + k))}}));
    }
    if (k < count) {
        nums.push_back(Handle::newInteger(k));
        nums.push_back(Handle::newDictionary(
            {{"/S", Handle::newName("/D")}, {"/St", Handle::newInteger(first + k)}}));
    }
    return nums;
}

// A range of the source's page labels, from its first page (from 0) on.
struct LabelRange {
    long long start;
    Handle label;  // made anew of its style, prefix and first number
};

// Why a range of page labels is of no use to readers, or nothing where it is: a reader may
// refuse a document's labels whole for one such range.
std::optional<std::string> unusable(Handle label) {
    Handle type = keyOf(label, "/Type"), style = keyOf(label, "/S"), prefix = keyOf(label, "/P"),
           first = keyOf(label, "/St");
    if (!type.isNull() && !type.isNameAndEquals("/PageLabel")) return "/Type " + type.unparse();
    if (!style.isNull() && !isNameAmong(style, {"/D", "/R", "/r", "/A", "/a"}))
        return "style " + style.unparse();
    if (!prefix.isNull() && !prefix.isString()) return "prefix " + prefix.unparse();
    if (!first.isNull() && !(first.isInteger() && first.getIntValue() >= 1))
        return "first number " + first.unparse();
    return std::nullopt;
}

// The source's ranges of page labels that readers can use, in order of their first pages; the
// others are told.
std::vector<LabelRange> usableLabels(QPDF& src, Losses& losses, std::vector<UnreadPart>& unread) {
    std::vector<LabelRange> ranges;
    Handle tree = keyOf(src.getRoot(), "/PageLabels");
    auto drop = [&](const std::string& why) { unread.push_back({-1, why, kPageLabels.part}); };
    walkTree(tree, losses, kPageLabels, [&](Handle node) {
        Handle nums = keyOf(node, "/Nums");
        losses.lost(nums, kPageLabels);
        if (!nums.isArray()) return;
        const int n = nums.getArrayNItems();
        for (int k = 0; k + 1 < n; k += 2) {
            Handle start = nums.getArrayItem(k), label = nums.getArrayItem(k + 1);
            losses.lost(start, kPageLabels);
            losses.lost(label, kPageLabels);
            if (!start.isInteger() || start.getIntValue() < 0 || !label.isDictionary()) {
                drop("an item of /Nums is no page with its label");
                continue;
            }
            const std::string range =
                "the range from page " + std::to_string(start.getIntValue() + 1);
            if (const auto why = unusable(label)) {
                drop(range + ": " + *why);
                continue;
            }
            auto made = Handle::newDictionary();
            for (const char* key : {"/S", "/P", "/St"}) {
                Handle value = keyOf(label, key);
                if (value.isString()) value = Handle::newString(value.getStringValue());
                if (!value.isNull()) made.replaceKey(key, value);
            }
            if (!ranges.empty() && start.getIntValue() <= ranges.back().start) {
                // A range given twice alike loses nothing.
                if (start.getIntValue() != ranges.back().start ||
                    made.unparse() != ranges.back().label.unparse())
                    drop(range + " comes after the range from page " +
                         std::to_string(ranges.back().start + 1));
                continue;
            }
            ranges.push_back({start.getIntValue(), made});
        }
    });
    return ranges;
}

// The source's labels of count pages from first on, as labels of the copy's pages from 0.
std::vector<Handle> sourceLabels(const std::vector<LabelRange>& ranges, long long first,
                                 long long count) {
    std::vector<Handle> nums;
    for (size_t r = 0; r < ranges.size() && ranges[r].start < first + count; ++r) {
        const bool in_force_at_first = r + 1 == ranges.size() || ranges[r + 1].start > first;
        if (ranges[r].start < first && !in_force_at_first) continue;
        Handle label = ranges[r].label;
        if (ranges[r].start < first) {
            // The range in force on the copy's first page starts there, numbered on.
            label = label.shallowCopy();
            Handle st = keyOf(label, "/St");
            label.replaceKey("/St", Handle::newInteger((st.isInteger() ? st.getIntValue() : 1) +
                                                       first - ranges[r].start));
        }
        nums.push_back(Handle::newInteger(std::max(ranges[r].start - first, 0LL)));
        nums.push_back(label);
    }
    return nums;
}

}  // namespace

Handle pageLabels(QPDF& src, const CopyPages& copy, const RunSettings& settings, StampMode mode,
                  Losses& losses, std::vector<UnreadPart>& unread) {
    if (copy.forms.empty()) return {};
    const long long first = copy.forms.front().index;
    const long long count = static_cast<long long>(copy.forms.size());
    const std::vector<Handle> nums =
        mode != StampMode::Text ? numberLabels(settings.start_pg + first, count)
                                : sourceLabels(usableLabels(src, losses, unread), first, count);
    if (nums.empty()) return {};
    return Handle::newDictionary({{"/Nums", Handle::newArray(nums)}});
}

}  // namespace morvane::navigation
