/*
 * Decides by type and shape which source values a link or an outline item may carry into the copy.
 * The checks are passed to keepChecked, which appends a value that passes to the caller's list of
 * kept keys; a border style is rebuilt entry by entry instead.
 */
#include "stamping/copy/navigation/kept_keys.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace morvane::navigation {

namespace {

// Whether h is an array of numbers whose length is one of sizes.
bool isNumberArray(Handle h, std::initializer_list<int> sizes) {
    if (!h.isArray()) return false;
    const int n = h.getArrayNItems();
    // An empty array passes only where sizes lists 0.
    if (std::find(sizes.begin(), sizes.end(), n) == sizes.end()) return false;
    for (auto item : h.aitems())
        if (!item.isNumber()) return false;
    return true;
}

}  // namespace

bool isColour(Handle h) { return isNumberArray(h, {0, 1, 3, 4}); }
// Stricter than a link's colour: [0.5] passes isColour but not this.
bool isOutlineColour(Handle h) { return isNumberArray(h, {3}); }
bool isFlags(Handle h) { return h.isInteger(); }
bool isText(Handle h) { return h.isString(); }
bool isHighlighting(Handle h) { return isNameAmong(h, {"/N", "/I", "/O", "/P"}); }
bool isLayer(Handle h) {
    return h.isDictionary() && isNameAmong(keyOf(h, "/Type"), {"/OCG", "/OCMD"});
}
bool isBorder(Handle h) {
    if (!h.isArray()) return false;
    auto items = h.getArrayAsVector();
    if (items.size() != 3 && items.size() != 4) return false;
    for (size_t k = 0; k < 3; ++k)
        if (!items[k].isNumber()) return false;
    // The fourth item must itself be an array, of at most eight numbers: [0 0 1 [3 2]] passes, [0
    // 0 1 3] does not.
    return items.size() == 3 || isNumberArray(items[3], {0, 1, 2, 3, 4, 5, 6, 7, 8});
}

void keepChecked(Handle h, const char* key, bool (*allowed)(Handle), const Owner& owner,
                 Losses& losses, SourceKeys& kept) {
    Handle value = keyOf(h, key);
    // Noted before the check, so that a loss is told even where the value is then left out.
    losses.lostIn(value, owner);
    if (allowed(value)) kept.emplace_back(key, value);
}

void keepBorderStyle(Handle h, const Owner& owner, Losses& losses, SourceKeys& kept) {
    Handle bs = keyOf(h, "/BS");
    losses.lost(bs, owner);
    if (!bs.isDictionary()) return;
    auto style = Handle::newDictionary();
    Handle width = keyOf(bs, "/W"), kind = keyOf(bs, "/S"), dashes = keyOf(bs, "/D");
    losses.lost(width, owner);
    losses.lostIn(dashes, owner);
    if (width.isNumber()) style.replaceKey("/W", width);
    if (isNameAmong(kind, {"/S", "/D", "/B", "/I", "/U"})) style.replaceKey("/S", kind);
    if (isNumberArray(dashes, {0, 1, 2, 3, 4, 5, 6, 7, 8})) style.replaceKey("/D", dashes);
    // Kept even when no entry passed: the style is then an empty dictionary.
    kept.emplace_back("/BS", style);
}

}  // namespace morvane::navigation
