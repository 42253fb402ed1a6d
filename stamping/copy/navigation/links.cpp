#include "stamping/copy/navigation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <string>
#include <utility>

#include "stamping/pdf/pdf_number.h"

namespace morvane {

namespace {

using Handle = QPDFObjectHandle;

// Deeper items of an outline are left out: readers' outlines stay far from it, and a file that
// nests its items without end would exhaust the stack.
constexpr int kMaxOutlineDepth = 50;

// The copy's document information names its maker.
constexpr const char* kProducer = "Morvane";

// A hidden link, or one that is not shown on screen, is none a reader can follow.
constexpr int kHiddenOrNoView = an_hidden | an_no_view;

// The decimals of a point on the copy's page.
constexpr int kDecimals = 4;

std::string number(double x) { return pdfNumber(x, kDecimals); }

std::string numbers(const std::vector<double>& values) {
    std::string text = "[";
    for (double v : values) text += number(v) + " ";
    text.back() = ']';
    return text;
}

// Where a copy's page shows its source page: the placement of its form, and the part of the
// copy's page that the source page's visible part covers.
struct Placed {
    QPDFMatrix m;
    Box shown;
};

Placed placedOn(const CopyPages& copy, size_t page) {
    const PageForm& form = copy.forms[page];
    Box shown = placedBox(form);
    if (copy.page_size) {
        shown = {std::max(shown.llx, 0.0), std::max(shown.lly, 0.0),
                 std::min(shown.urx, copy.page_size->width),
                 std::min(shown.ury, copy.page_size->height)};
    }
    return {form.matrix ? QPDFMatrix(*form.matrix) : QPDFMatrix(), shown};
}

std::optional<double> numberIn(std::vector<Handle>& items, size_t k) {
    if (k >= items.size() || !items[k].isNumber()) return std::nullopt;
    return items[k].getNumericValue();
}

// The view of an explicit destination (its items after the page) on the copy's page, where m
// places the source page. Its points go through m, each of its coordinates unless left open
// (null); where m turns the page a quarter, a source's x becomes the copy's y, and a view fitting
// the page's width one fitting its height. A view not understood shows the whole page.
std::string viewOn(const QPDFMatrix& m, Handle dest) {
    auto items = dest.getArrayAsVector();
    const std::string fit = items.size() > 1 && items[1].isName() ? items[1].getName() : "";
    const bool turned = m.a == 0 && m.d == 0;
    // The copy's x and y from the source's, each of which may be open.
    auto across = [&](std::optional<double> x, std::optional<double> y) -> std::string {
        const auto v = turned ? y : x;
        return v ? number((turned ? m.c : m.a) * *v + m.e) : "null";
    };
    auto up = [&](std::optional<double> x, std::optional<double> y) -> std::string {
        const auto v = turned ? x : y;
        return v ? number((turned ? m.b : m.d) * *v + m.f) : "null";
    };
    const auto first = numberIn(items, 2);
    if (fit == "/XYZ") {
        const auto top = numberIn(items, 3), zoom = numberIn(items, 4);
        return fit + " " + across(first, top) + " " + up(first, top) + " " +
               (zoom ? number(*zoom) : "null");
    }
    if (fit == "/FitH" || fit == "/FitBH") {
        const std::string bounded = fit == "/FitBH" ? "B" : "";
        return turned ? "/Fit" + bounded + "V " + across(std::nullopt, first)
                      : fit + " " + up(std::nullopt, first);
    }
    if (fit == "/FitV" || fit == "/FitBV") {
        const std::string bounded = fit == "/FitBV" ? "B" : "";
        return turned ? "/Fit" + bounded + "H " + up(first, std::nullopt)
                      : fit + " " + across(first, std::nullopt);
    }
    const auto bottom = numberIn(items, 3), right = numberIn(items, 4), top = numberIn(items, 5);
    if (fit == "/FitR" && first && bottom && right && top) {
        const auto r = m.transformRectangle(
            QPDFObjectHandle::Rectangle(std::min(*first, *right), std::min(*bottom, *top),
                                        std::max(*first, *right), std::max(*bottom, *top)));
        return fit + " " + number(r.llx) + " " + number(r.lly) + " " + number(r.urx) + " " +
               number(r.ury);
    }
    return fit == "/FitB" ? fit : "/Fit";
}

// Whom a loss is told for: a source page, or a part of the document that belongs to no page.
struct Owner {
    long long page = -1;
    DocumentPart part = DocumentPart::PageList;
};

constexpr Owner kOutline{-1, DocumentPart::Outline};
constexpr Owner kInformation{-1, DocumentPart::Information};
constexpr Owner kPageLabels{-1, DocumentPart::PageLabels};

// What qpdf could not read of what the copy takes from the source to find its way by. qpdf gives
// null for such an object (one holding an integer beyond 64 bits, say), and what holds a
// reference to it loses it without a word; each is told once, for the page or the part of the
// document that lacks it. A reference to an object an intact file leaves out is the file's own
// null, and is not told.
class Losses {
  public:
    Losses(ReadWarnings& warnings, std::vector<UnreadPart>& unread)
        : warnings_(warnings), unread_(unread) {}

    // Whether h is a reference to an object qpdf could not read.
    bool lost(Handle h, const Owner& owner) {
        if (!h.isIndirect() || !h.isNull()) return false;
        const auto og = h.getObjGen();
        if (const auto known = known_.find(og); known != known_.end()) return known->second;
        const auto detail = warnings_.unread(og);
        if (detail) unread_.push_back({owner.page, *detail, owner.part});
        known_.emplace(og, detail.has_value());
        return detail.has_value();
    }

    // h's value lost, or any of its items where it is an array.
    void lostIn(Handle h, const Owner& owner) {
        lost(h, owner);
        if (h.isArray())
            for (auto item : h.aitems()) lost(item, owner);
    }

  private:
    ReadWarnings& warnings_;
    std::vector<UnreadPart>& unread_;
    std::map<QPDFObjGen, bool> known_;
};

// h's value for key as the dictionary holds it, or null where it holds none. qpdf takes a
// reference to an object it could not read for no key at all; a loss is found only by asking
// for the reference itself.
Handle keyOf(Handle h, const std::string& key) {
    return h.isDictionary() ? h.getKey(key) : Handle::newNull();
}

// The nodes of a name or number tree from root, each once, in the order of its keys: a tree
// whose nodes lead back to themselves is read once.
template <typename Visit>
void walkTree(Handle root, Losses& losses, const Owner& owner, Visit visit) {
    std::vector<Handle> nodes{root};
    std::set<QPDFObjGen> seen;
    while (!nodes.empty()) {
        Handle node = nodes.back();
        nodes.pop_back();
        losses.lost(node, owner);
        if (!node.isDictionary()) continue;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
        visit(node);
        Handle kids = keyOf(node, "/Kids");
        if (!kids.isArray()) continue;
        for (int i = kids.getArrayNItems() - 1; i >= 0; --i) nodes.push_back(kids.getArrayItem(i));
    }
}

// Where the source's destinations lead in the copy. A destination names its page by the page's
// object, which keeps its number once the page is nulled: nothing of the page itself is read.
class Destinations {
  public:
    Destinations(QPDF& src, const PageIndex& pages, const CopyPages& copy, Losses& losses)
        : src_(src), pages_(pages), copy_(copy), losses_(losses) {}

    // dest: an explicit destination, or the name (a name or a string) of one. None when it
    // leads to no page the copy holds.
    std::optional<Destination> resolve(Handle dest, const Owner& owner) {
        losses_.lost(dest, owner);
        if (dest.isName() || dest.isString()) dest = named(dest, owner);
        // A named destination may be a dictionary that holds it as /D.
        if (dest.isDictionary()) {
            Handle held = keyOf(dest, "/D");
            if (!held.isNull() || losses_.lost(held, owner)) dest = held;
        }
        if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
        const auto page = copyPage(dest.getArrayItem(0));
        if (!page) return std::nullopt;
        return Destination{*page, viewOn(placedOn(copy_, *page).m, dest)};
    }

  private:
    // Looked up as viewers look: in the name tree of PDF 1.2 and in the catalog's /Dests of
    // PDF 1.1, whichever kind of name the file uses. qpdf's lookup of the name tree searches it
    // as sorted, which not every file's is, and trusts each node's /Limits; where it finds
    // nothing, every name of the tree is read once, as viewers read them.
    Handle named(Handle name, const Owner& owner) {
        const std::string key = name.isName() ? name.getName().substr(1) : name.getStringValue();
        if (!looked_for_names_) {
            looked_for_names_ = true;
            Handle root = src_.getRoot();
            Handle names = keyOf(root, "/Names");
            losses_.lost(names, owner);
            tree_ = keyOf(names, "/Dests");
            losses_.lost(tree_, owner);
            // Without repairs: qpdf would rebuild a damaged tree, sorting it, on the first
            // failed lookup.
            if (tree_.isDictionary()) names_.emplace(tree_, src_, false);
            dests_ = keyOf(root, "/Dests");
            losses_.lost(dests_, owner);
        }
        const std::string utf8 = Handle::newString(key).getUTF8Value();
        Handle found;
        try {
            if (!all_names_ && names_ && names_->findObject(utf8, found)) return found;
        } catch (const std::exception&) {
            // a tree too damaged to search; read whole below
        }
        if (tree_.isDictionary()) {
            if (!all_names_) all_names_ = allNames(owner);
            if (auto at = all_names_->find(utf8); at != all_names_->end()) return at->second;
        }
        return keyOf(dests_, "/" + key);
    }

    // Every name of the tree with its destination, the first of a name that comes twice.
    std::map<std::string, Handle> allNames(const Owner& owner) {
        std::map<std::string, Handle> all;
        walkTree(tree_, losses_, owner, [&](Handle node) {
            Handle items = keyOf(node, "/Names");
            if (!items.isArray()) return;
            const int n = items.getArrayNItems();
            for (int k = 0; k + 1 < n; k += 2) {
                Handle name = items.getArrayItem(k);
                if (name.isString())
                    all.try_emplace(name.getUTF8Value(), items.getArrayItem(k + 1));
            }
        });
        return all;
    }

    // The copy's page made from the source page target, which is a page object or, as viewers
    // also accept, the page's number from 0.
    std::optional<size_t> copyPage(Handle target) {
        std::optional<long long> index;
        if (target.isInteger()) index = target.getIntValue();
        if (target.isIndirect()) index = pageOf(pages_, target.getObjGen());
        // The copy's forms are made from consecutive source pages: all of them, or one.
        if (!index || copy_.forms.empty()) return std::nullopt;
        const long long at = *index - copy_.forms.front().index;
        if (at < 0 || at >= static_cast<long long>(copy_.forms.size())) return std::nullopt;
        return static_cast<size_t>(at);
    }

    QPDF& src_;
    const PageIndex& pages_;
    const CopyPages& copy_;
    Losses& losses_;
    bool looked_for_names_ = false;
    Handle tree_;
    std::optional<QPDFNameTreeObjectHelper> names_;
    std::optional<std::map<std::string, Handle>> all_names_;  // read where a lookup failed
    Handle dests_;
};

// Whether a URI runs a script or opens a file, as a browser reads its scheme: past leading
// spaces and control characters, without the tabs and line breaks it drops anywhere, in any
// case.
bool runsScriptOrOpensFile(const std::string& uri) {
    std::string scheme;
    for (const unsigned char c : uri) {
        if (c == ':') return scheme == "javascript" || scheme == "file";
        if (c == '\t' || c == '\n' || c == '\r' || (c <= ' ' && scheme.empty())) continue;
        if (scheme.size() == 10) return false;
        scheme += static_cast<char>(std::tolower(c));
    }
    return false;
}

// The named actions that move within the document; readers offer others (print, find...) that
// a link of the copy should not start.
bool movesWithin(Handle name) {
    for (const char* move : {"/NextPage", "/PrevPage", "/FirstPage", "/LastPage"})
        if (name.isNameAndEquals(move)) return true;
    return false;
}

// Where an annotation or outline item leads: its /Dest, or its action's. A URI action and a
// named action that moves within the document are added to keys; any other action (a script,
// a program, another file, a URI that is one of these) is not, and gives false.
bool leadsTo(Handle h, const Owner& owner, Destinations& destinations, Losses& losses,
             std::string& keys, std::optional<Destination>& destination) {
    Handle dest = keyOf(h, "/Dest");
    if (!dest.isNull() || losses.lost(dest, owner)) {
        destination = destinations.resolve(dest, owner);
        return destination.has_value();
    }
    Handle action = keyOf(h, "/A");
    losses.lost(action, owner);
    if (!action.isDictionary()) return false;
    Handle kind = keyOf(action, "/S");
    if (kind.isNameAndEquals("/GoTo")) {
        destination = destinations.resolve(keyOf(action, "/D"), owner);
        return destination.has_value();
    }
    if (kind.isNameAndEquals("/Named")) {
        Handle move = keyOf(action, "/N");
        if (!movesWithin(move)) return false;
        keys += " /A << /S /Named /N " + move.getName() + " >>";
        return true;
    }
    Handle uri = keyOf(action, "/URI");
    losses.lost(uri, owner);
    if (!kind.isNameAndEquals("/URI") || !uri.isString() ||
        runsScriptOrOpensFile(uri.getUTF8Value()))
        return false;
    keys += " /A << /S /URI /URI " + Handle::newString(uri.getStringValue()).unparse() + " >>";
    return true;
}

// A rectangle with its corners in order, or none where rect is not four numbers.
std::optional<QPDFObjectHandle::Rectangle> rectangle(Handle rect) {
    if (!rect.isRectangle()) return std::nullopt;
    const auto r = rect.getArrayAsRectangle();
    return QPDFObjectHandle::Rectangle(std::min(r.llx, r.urx), std::min(r.lly, r.ury),
                                       std::max(r.llx, r.urx), std::max(r.lly, r.ury));
}

// A link's rectangle on the copy's page: through the placement, clipped to what the page shows.
std::optional<QPDFObjectHandle::Rectangle> rectOn(const Placed& placed,
                                                  const QPDFObjectHandle::Rectangle& rect) {
    const auto r = placed.m.transformRectangle(rect);
    const QPDFObjectHandle::Rectangle clipped(
        std::max(r.llx, placed.shown.llx), std::max(r.lly, placed.shown.lly),
        std::min(r.urx, placed.shown.urx), std::min(r.ury, placed.shown.ury));
    for (double x : {clipped.llx, clipped.lly, clipped.urx, clipped.ury})
        if (!std::isfinite(x)) return std::nullopt;
    if (clipped.urx <= clipped.llx || clipped.ury <= clipped.lly) return std::nullopt;
    return clipped;
}

// A link's quadrilaterals on the copy's page, each point through the placement and kept within
// the link's rectangle there; a quadrilateral left without area goes. None for a link without
// usable ones, where readers take its rectangle: one whose any point lies outside its rectangle
// in the source is not usable, as the format says. No numbers for one whose every quadrilateral
// lies off the page.
std::optional<std::vector<double>> quadsOn(const QPDFMatrix& m,
                                           const QPDFObjectHandle::Rectangle& source_rect,
                                           const QPDFObjectHandle::Rectangle& within,
                                           Handle quads) {
    if (!quads.isArray() || quads.getArrayNItems() == 0 || quads.getArrayNItems() % 8 != 0)
        return std::nullopt;
    std::vector<double> values;
    for (auto item : quads.aitems()) {
        if (!item.isNumber()) return std::nullopt;
        values.push_back(item.getNumericValue());
    }
    for (size_t k = 0; k < values.size(); k += 2) {
        const double x = values[k], y = values[k + 1];
        if (!(x >= source_rect.llx && x <= source_rect.urx && y >= source_rect.lly &&
              y <= source_rect.ury))
            return std::nullopt;
    }
    std::vector<double> kept;
    for (size_t q = 0; q < values.size(); q += 8) {
        std::vector<double> points;
        for (size_t k = q; k < q + 8; k += 2) {
            double x, y;
            m.transform(values[k], values[k + 1], x, y);
            points.push_back(std::clamp(x, within.llx, within.urx));
            points.push_back(std::clamp(y, within.lly, within.ury));
        }
        const auto [left, right] = std::minmax({points[0], points[2], points[4], points[6]});
        const auto [bottom, top] = std::minmax({points[1], points[3], points[5], points[7]});
        if (right > left && top > bottom) kept.insert(kept.end(), points.begin(), points.end());
    }
    return kept;
}

// Whether h is an array of numbers whose length is one of sizes.
bool isNumberArray(Handle h, std::initializer_list<int> sizes) {
    if (!h.isArray()) return false;
    const int n = h.getArrayNItems();
    if (std::find(sizes.begin(), sizes.end(), n) == sizes.end()) return false;
    for (auto item : h.aitems())
        if (!item.isNumber()) return false;
    return true;
}

bool isNameAmong(Handle h, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (h.isNameAndEquals(name)) return true;
    return false;
}

// What each key kept of a link or an outline item may hold. A value of another kind is left
// out: a colour that names the catalog would carry the source's whole document into the copy.
bool isColour(Handle h) { return isNumberArray(h, {0, 1, 3, 4}); }
bool isOutlineColour(Handle h) { return isNumberArray(h, {3}); }
bool isFlags(Handle h) { return h.isInteger(); }
bool isText(Handle h) { return h.isString(); }
bool isHighlighting(Handle h) { return isNameAmong(h, {"/N", "/I", "/O", "/P"}); }
bool isLayer(Handle h) {
    return h.isDictionary() && isNameAmong(keyOf(h, "/Type"), {"/OCG", "/OCMD"});
}
// [horizontal-radius vertical-radius width] and, optionally, a dash array.
bool isBorder(Handle h) {
    if (!h.isArray()) return false;
    auto items = h.getArrayAsVector();
    if (items.size() != 3 && items.size() != 4) return false;
    for (size_t k = 0; k < 3; ++k)
        if (!items[k].isNumber()) return false;
    return items.size() == 3 || isNumberArray(items[3], {0, 1, 2, 3, 4, 5, 6, 7, 8});
}

// The value of key in h, where `allowed` says it is of the kind the key allows.
void keepChecked(Handle h, const char* key, bool (*allowed)(Handle), const Owner& owner,
                 Losses& losses, SourceKeys& kept) {
    Handle value = keyOf(h, key);
    losses.lostIn(value, owner);
    if (allowed(value)) kept.emplace_back(key, value);
}

// A border style holds its width, style and dashes, made anew from those of the source that are
// of their kind.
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
    kept.emplace_back("/BS", style);
}

// The copy's link made from a source link on the copy's page `page`, or none when it leads
// nowhere the copy can follow or lies wholly off the page.
std::optional<Link> linkOnCopy(const SourceLink& source, size_t page, const Placed& placed,
                               Destinations& destinations, Losses& losses) {
    Handle a = source.annotation;
    const Owner owner{source.index, DocumentPart::PageList};
    if (QPDFAnnotationObjectHelper(a).getFlags() & kHiddenOrNoView) return std::nullopt;
    const auto source_rect = rectangle(keyOf(a, "/Rect"));
    if (!source_rect) return std::nullopt;
    const auto rect = rectOn(placed, *source_rect);
    if (!rect) return std::nullopt;
    Link link{page,
              "/Type /Annot /Subtype /Link /Rect " +
                  numbers({rect->llx, rect->lly, rect->urx, rect->ury}),
              {},
              std::nullopt};
    Handle quad_points = keyOf(a, "/QuadPoints");
    losses.lostIn(quad_points, owner);
    if (!quad_points.isNull()) {
        if (const auto quads = quadsOn(placed.m, *source_rect, *rect, quad_points)) {
            if (quads->empty()) return std::nullopt;
            link.keys += " /QuadPoints " + numbers(*quads);
        }
    }
    if (!leadsTo(a, owner, destinations, losses, link.keys, link.destination)) return std::nullopt;
    keepChecked(a, "/C", isColour, owner, losses, link.source_keys);
    keepChecked(a, "/H", isHighlighting, owner, losses, link.source_keys);
    keepChecked(a, "/F", isFlags, owner, losses, link.source_keys);
    for (const char* key : {"/Contents", "/NM", "/M"})
        keepChecked(a, key, isText, owner, losses, link.source_keys);
    keepChecked(a, "/OC", isLayer, owner, losses, link.source_keys);
    if (source.drawn) {
        // Its appearance is part of the page now: a border drawn by the viewer would be a second.
        link.keys += " /Border [0 0 0]";
    } else {
        keepChecked(a, "/Border", isBorder, owner, losses, link.source_keys);
        keepBorderStyle(a, owner, losses, link.source_keys);
    }
    return link;
}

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

std::vector<OutlineItem> outline(QPDF& src, Destinations& destinations, Losses& losses) {
    Handle outlines = keyOf(src.getRoot(), "/Outlines");
    losses.lost(outlines, kOutline);
    OutlineReading reading{{}, destinations, losses};
    return outlineItems(keyOf(outlines, "/First"), keyOf(outlines, "/Last"), 1, reading);
}

// What the source says of itself is kept; who made the copy, and when, is the copy's own. An
// XMP packet is not: it may claim conformance to a standard that the copy no longer meets.
Handle documentInformation(QPDF& src, Losses& losses) {
    auto info = Handle::newDictionary();
    Handle source = keyOf(src.getTrailer(), "/Info");
    losses.lost(source, kInformation);
    for (const char* key : {"/Title", "/Author", "/Subject", "/Keywords"}) {
        Handle value = keyOf(source, key);
        losses.lost(value, kInformation);
        if (value.isString()) info.replaceKey(key, Handle::newString(value.getStringValue()));
    }
    const std::string now = QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time());
    info.replaceKey("/Producer", Handle::newString(kProducer));
    info.replaceKey("/CreationDate", Handle::newString(now));
    info.replaceKey("/ModDate", Handle::newString(now));
    return info;
}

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

// A viewer's page box shows the stamped numbers; a copy that bears none keeps the source's
// labels, since its pages are the source's.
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

// How a viewer opens the copy, as the source asks: its pages one by one or side by side, and the
// pane of bookmarks or of layers beside them where the copy holds them.
void viewerPreferences(QPDF& src, CopyPages& copy) {
    Handle root = src.getRoot();
    Handle layout = keyOf(root, "/PageLayout");
    if (isNameAmong(layout, {"/SinglePage", "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight",
                             "/TwoPageLeft", "/TwoPageRight"}))
        copy.page_layout = layout.getName();
    Handle mode = keyOf(root, "/PageMode");
    const bool layers = copy.layers.isInitialized() && copy.layers.isDictionary();
    if ((mode.isNameAndEquals("/UseOutlines") && !copy.outline.empty()) ||
        (mode.isNameAndEquals("/UseOC") && layers))
        copy.page_mode = mode.getName();
}

// Runs part, which reads what the source offers of it; a part that qpdf cannot read is left out
// of the copy rather than failing it.
template <typename Part>
void unlessUnreadable(Part part) {
    try {
        part();
    } catch (const std::exception&) {
        // the copy goes without it
    }
}

}  // namespace

std::vector<SourceLink> takeLinks(std::vector<QPDFPageObjectHelper>& pages, ReadWarnings& warnings,
                                  std::vector<UnreadPart>& unread) {
    Losses losses(warnings, unread);
    std::vector<SourceLink> links;
    for (size_t i = 0; i < pages.size(); ++i) {
        Handle page = pages[i].getObjectHandle();
        // Asked only where present: qpdf makes a new object for each key missing, a cost on
        // every page of a book. An array of annotations that qpdf could not read goes untold. A
        // page released once its form was made had none.
        if (!page.isDictionary() || !page.hasKey("/Annots")) continue;
        Handle annots = page.getKey("/Annots");
        const Owner owner{static_cast<long long>(i), DocumentPart::PageList};
        unlessUnreadable([&] {
            losses.lostIn(annots, owner);
            std::vector<Handle> others;
            for (auto annotation : annots.aitems()) {
                if (!annotation.isDictionary() ||
                    !annotation.getKey("/Subtype").isNameAndEquals("/Link")) {
                    others.push_back(annotation);
                    continue;
                }
                QPDFAnnotationObjectHelper link(annotation);
                const bool drawn = link.getAppearanceStream("/N").isStream();
                links.push_back({static_cast<long long>(i), annotation, drawn});
                if (drawn) others.push_back(annotation);
            }
            if (others.empty()) {
                page.removeKey("/Annots");
            } else {
                page.replaceKey("/Annots", Handle::newArray(others));
            }
        });
    }
    return links;
}

PageIndex pageIndex(const std::vector<QPDFObjGen>& pages) {
    PageIndex index;
    index.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) index.emplace_back(pages[i], i);
    std::sort(index.begin(), index.end());
    return index;
}

std::optional<long long> pageOf(const PageIndex& pages, QPDFObjGen og) {
    const auto at =
        std::lower_bound(pages.begin(), pages.end(), std::pair<QPDFObjGen, long long>(og, -1));
    if (at == pages.end() || at->first != og) return std::nullopt;
    return at->second;
}

void keepNavigation(QPDF& src, const PageIndex& pages, const std::vector<SourceLink>& links,
                    const RunSettings& settings, StampMode mode, bool whole_document,
                    ReadWarnings& warnings, std::vector<UnreadPart>& unread, CopyPages& copy) {
    Losses losses(warnings, unread);
    Destinations destinations(src, pages, copy, losses);
    if (!copy.forms.empty()) {
        const long long first = copy.forms.front().index;
        for (const auto& source : links) {
            const long long at = source.index - first;
            if (at < 0 || at >= static_cast<long long>(copy.forms.size())) continue;
            const size_t page = static_cast<size_t>(at);
            unlessUnreadable([&] {
                if (auto link =
                        linkOnCopy(source, page, placedOn(copy, page), destinations, losses))
                    copy.links.push_back(std::move(*link));
            });
        }
    }
    if (!whole_document) return;
    unlessUnreadable([&] { copy.outline = outline(src, destinations, losses); });
    unlessUnreadable([&] { copy.info = documentInformation(src, losses); });
    unlessUnreadable(
        [&] { copy.page_labels = pageLabels(src, copy, settings, mode, losses, unread); });
    unlessUnreadable([&] { viewerPreferences(src, copy); });
}

}  // namespace morvane
