#include "stamping/copy/navigation/outline.h"

#include <set>

#include "stamping/copy/navigation/kept_keys.h"
#include "stamping/copy/navigation/links.h"

namespace morvane::navigation {

namespace {

// Deeper items of an outline are left out: readers' outlines stay far from it, and a file that
// nests its items without end would exhaust the stack.
constexpr int kMaxOutlineDepth = 50;

struct OutlineReading {
    std::set<QPDFObjGen> seen;
    Destinations& destinations;
    Losses& losses;
};

OutlineItem outlineItem(Handle h, int depth, OutlineReading& reading);

// The items from first on, following /Next, each once: a loop ends where it comes round. An item
// that qpdf could not read breaks the chain; the items after it are then found from the last,
// following /Prev back to it.
std::vector<OutlineItem> outlineItems(Handle first, Handle last, int depth,
                                      OutlineReading& reading) {
    std::vector<OutlineItem> items;
    Handle item = first;
    for (; item.isDictionary(); item = keyOf(item, "/Next")) {
        if (item.isIndirect() && !reading.seen.insert(item.getObjGen()).second) return items;
        items.push_back(outlineItem(item, depth, reading));
    }
    if (!reading.losses.lost(item, kOutline)) return items;
    std::vector<Handle> after;
    for (Handle back = last; back.isDictionary(); back = keyOf(back, "/Prev")) {
        if (back.isIndirect() && !reading.seen.insert(back.getObjGen()).second) break;
        after.push_back(back);
    }
    for (auto at = after.rbegin(); at != after.rend(); ++at)
        items.push_back(outlineItem(*at, depth, reading));
    return items;
}

// An item keeps its title, how it looks and its kids, and where it leads if the copy can follow.
OutlineItem outlineItem(Handle h, int depth, OutlineReading& reading) {
    OutlineItem item;
    keepChecked(h, "/Title", isText, kOutline, reading.losses, item.source_keys);
    if (item.source_keys.empty()) item.keys = "/Title ()";
    keepChecked(h, "/C", isOutlineColour, kOutline, reading.losses, item.source_keys);
    keepChecked(h, "/F", isFlags, kOutline, reading.losses, item.source_keys);
    if (!leadsTo(h, kOutline, reading.destinations, reading.losses, item.keys, item.destination))
        item.destination.reset();
    Handle count = keyOf(h, "/Count");
    item.open = count.isInteger() && count.getIntValue() > 0;
    if (depth < kMaxOutlineDepth)
        item.kids = outlineItems(keyOf(h, "/First"), keyOf(h, "/Last"), depth + 1, reading);
    return item;
}

}  // namespace

std::vector<OutlineItem> outline(QPDF& src, Destinations& destinations, Losses& losses) {
    Handle outlines = keyOf(src.getRoot(), "/Outlines");
    losses.lost(outlines, kOutline);
    OutlineReading reading{{}, destinations, losses};
    return outlineItems(keyOf(outlines, "/First"), keyOf(outlines, "/Last"), 1, reading);
}

}  // namespace morvane::navigation
