#include "stamping/navigation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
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

// Where the source's destinations lead in the copy. A destination names its page by the page's
// object, which keeps its number once the page is nulled: nothing of the page itself is read.
class Destinations {
  public:
    Destinations(QPDF& src, const PageIndex& pages, const CopyPages& copy)
        : src_(src), pages_(pages), copy_(copy) {}

    // dest: an explicit destination, or the name (a name or a string) of one. None when it
    // leads to no page the copy holds.
    std::optional<Destination> resolve(Handle dest) {
        if (dest.isName() || dest.isString()) dest = named(dest);
        // A named destination may be a dictionary that holds it as /D.
        if (dest.isDictionary() && dest.hasKey("/D")) dest = dest.getKey("/D");
        if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
        const auto page = copyPage(dest.getArrayItem(0));
        if (!page) return std::nullopt;
        return Destination{*page, viewOn(placedOn(copy_, *page).m, dest)};
    }

  private:
    // Looked up as viewers look: in the name tree of PDF 1.2 and in the catalog's /Dests of
    // PDF 1.1, whichever kind of name the file uses. A name tree too damaged to search (one
    // whose nodes lead back to themselves) finds nothing.
    Handle named(Handle name) {
        const std::string key = name.isName() ? name.getName().substr(1) : name.getStringValue();
        if (!looked_for_names_) {
            looked_for_names_ = true;
            Handle root = src_.getRoot();
            Handle names = root.hasKey("/Names") ? root.getKey("/Names") : Handle::newNull();
            if (names.isDictionary() && names.hasKey("/Dests") &&
                names.getKey("/Dests").isDictionary())
                names_.emplace(names.getKey("/Dests"), src_);
            dests_ = root.hasKey("/Dests") ? root.getKey("/Dests") : Handle::newNull();
        }
        Handle found;
        try {
            if (names_ && names_->findObject(Handle::newString(key).getUTF8Value(), found))
                return found;
        } catch (const std::exception&) {
            // not found there
        }
        if (dests_.isDictionary() && dests_.hasKey("/" + key)) return dests_.getKey("/" + key);
        return Handle::newNull();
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
    bool looked_for_names_ = false;
    std::optional<QPDFNameTreeObjectHelper> names_;
    Handle dests_;
};

// Where an annotation or outline item leads: its /Dest, or its action's. A URI action is added
// to keys; any other action (a script, a program, another file) is not, and gives false.
bool leadsTo(Handle h, Destinations& destinations, std::string& keys,
             std::optional<Destination>& destination) {
    if (h.hasKey("/Dest")) {
        destination = destinations.resolve(h.getKey("/Dest"));
        return destination.has_value();
    }
    Handle action = h.hasKey("/A") ? h.getKey("/A") : Handle::newNull();
    if (!action.isDictionary()) return false;
    Handle kind = action.getKey("/S");
    if (kind.isNameAndEquals("/GoTo")) {
        destination = destinations.resolve(action.getKey("/D"));
        return destination.has_value();
    }
    Handle uri = action.getKey("/URI");
    if (!kind.isNameAndEquals("/URI") || !uri.isString()) return false;
    keys += " /A << /S /URI /URI " + Handle::newString(uri.getStringValue()).unparse() + " >>";
    return true;
}

// A link's rectangle on the copy's page: through the placement, clipped to what the page shows.
std::optional<QPDFObjectHandle::Rectangle> rectOn(const Placed& placed, Handle rect) {
    if (!rect.isRectangle()) return std::nullopt;
    const auto r = placed.m.transformRectangle(rect.getArrayAsRectangle());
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
// usable ones, where viewers take its rectangle; no numbers for one whose every quadrilateral
// lies off the page.
std::optional<std::vector<double>> quadsOn(const QPDFMatrix& m,
                                           const QPDFObjectHandle::Rectangle& within,
                                           Handle quads) {
    if (!quads.isArray() || quads.getArrayNItems() == 0 || quads.getArrayNItems() % 8 != 0)
        return std::nullopt;
    auto items = quads.getArrayAsVector();
    if (!std::all_of(items.begin(), items.end(), [](auto& h) { return h.isNumber(); }))
        return std::nullopt;
    std::vector<double> kept;
    for (size_t q = 0; q < items.size(); q += 8) {
        std::vector<double> points;
        for (size_t k = q; k < q + 8; k += 2) {
            double x, y;
            m.transform(items[k].getNumericValue(), items[k + 1].getNumericValue(), x, y);
            points.push_back(std::clamp(x, within.llx, within.urx));
            points.push_back(std::clamp(y, within.lly, within.ury));
        }
        const auto [left, right] = std::minmax({points[0], points[2], points[4], points[6]});
        const auto [bottom, top] = std::minmax({points[1], points[3], points[5], points[7]});
        if (right > left && top > bottom) kept.insert(kept.end(), points.begin(), points.end());
    }
    return kept;
}

// Those of keys that h holds, with their values there.
void keepFrom(Handle h, std::initializer_list<const char*> keys, SourceKeys& kept) {
    for (const char* key : keys)
        if (h.hasKey(key)) kept.emplace_back(key, h.getKey(key));
}

// The copy's link made from a source link on the copy's page `page`, or none when it leads
// nowhere the copy can follow or lies wholly off the page.
std::optional<Link> linkOnCopy(const SourceLink& source, size_t page, const Placed& placed,
                               Destinations& destinations) {
    Handle a = source.annotation;
    if (QPDFAnnotationObjectHelper(a).getFlags() & kHiddenOrNoView) return std::nullopt;
    const auto rect = rectOn(placed, a.getKey("/Rect"));
    if (!rect) return std::nullopt;
    Link link{page,
              "/Type /Annot /Subtype /Link /Rect " +
                  numbers({rect->llx, rect->lly, rect->urx, rect->ury}),
              {},
              std::nullopt};
    if (a.hasKey("/QuadPoints")) {
        if (const auto quads = quadsOn(placed.m, *rect, a.getKey("/QuadPoints"))) {
            if (quads->empty()) return std::nullopt;
            link.keys += " /QuadPoints " + numbers(*quads);
        }
    }
    if (!leadsTo(a, destinations, link.keys, link.destination)) return std::nullopt;
    keepFrom(a, {"/C", "/H", "/F", "/Contents", "/NM", "/M", "/OC"}, link.source_keys);
    if (source.drawn) {
        // Its appearance is part of the page now: a border drawn by the viewer would be a second.
        link.keys += " /Border [0 0 0]";
    } else {
        keepFrom(a, {"/Border", "/BS"}, link.source_keys);
    }
    return link;
}

OutlineItem outlineItem(Handle h, int depth, std::set<QPDFObjGen>& seen,
                        Destinations& destinations);

// The items from first on, following /Next, each once: a loop ends where it comes round.
std::vector<OutlineItem> outlineItems(Handle first, int depth, std::set<QPDFObjGen>& seen,
                                      Destinations& destinations) {
    std::vector<OutlineItem> items;
    for (Handle item = first; item.isDictionary();
         item = item.hasKey("/Next") ? item.getKey("/Next") : Handle::newNull()) {
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;
        items.push_back(outlineItem(item, depth, seen, destinations));
    }
    return items;
}

// An item keeps its title, how it looks and its kids, and where it leads if the copy can follow.
OutlineItem outlineItem(Handle h, int depth, std::set<QPDFObjGen>& seen,
                        Destinations& destinations) {
    OutlineItem item;
    if (h.getKey("/Title").isString()) {
        keepFrom(h, {"/Title"}, item.source_keys);
    } else {
        item.keys = "/Title ()";
    }
    keepFrom(h, {"/C", "/F"}, item.source_keys);
    if (!leadsTo(h, destinations, item.keys, item.destination)) item.destination.reset();
    Handle count = h.getKey("/Count");
    item.open = count.isInteger() && count.getIntValue() > 0;
    if (depth < kMaxOutlineDepth && h.hasKey("/First"))
        item.kids = outlineItems(h.getKey("/First"), depth + 1, seen, destinations);
    return item;
}

std::vector<OutlineItem> outline(QPDF& src, Destinations& destinations) {
    Handle root = src.getRoot();
    Handle outlines = root.hasKey("/Outlines") ? root.getKey("/Outlines") : Handle::newNull();
    if (!outlines.isDictionary() || !outlines.hasKey("/First")) return {};
    std::set<QPDFObjGen> seen;
    return outlineItems(outlines.getKey("/First"), 1, seen, destinations);
}

// What the source says of itself is kept; who made the copy, and when, is the copy's own. An
// XMP packet is not: it may claim conformance to a standard that the copy no longer meets.
Handle documentInformation(QPDF& src) {
    auto info = Handle::newDictionary();
    Handle trailer = src.getTrailer();
    Handle source = trailer.hasKey("/Info") ? trailer.getKey("/Info") : Handle::newNull();
    if (source.isDictionary())
        for (const char* key : {"/Title", "/Author", "/Subject", "/Keywords"})
            if (source.hasKey(key) && source.getKey(key).isString())
                info.replaceKey(key, Handle::newString(source.getKey(key).getStringValue()));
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

// A viewer's page box shows the stamped numbers; a copy that bears none keeps the source's
// labels, since its pages are the source's.
Handle pageLabels(QPDF& src, const CopyPages& copy, const RunSettings& settings, StampMode mode) {
    if (copy.forms.empty()) return {};
    const long long first = copy.forms.front().index;
    const long long count = static_cast<long long>(copy.forms.size());
    std::vector<Handle> nums;
    if (mode != StampMode::Text) {
        nums = numberLabels(settings.start_pg + first, count);
    } else {
        QPDFPageLabelDocumentHelper labels(src);
        if (!labels.hasPageLabels()) return {};
        labels.getLabelsForPageRange(first, first + count - 1, 0, nums);
    }
    return Handle::newDictionary({{"/Nums", Handle::newArray(nums)}});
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

std::vector<SourceLink> takeLinks(std::vector<QPDFPageObjectHelper>& pages) {
    std::vector<SourceLink> links;
    for (size_t i = 0; i < pages.size(); ++i) {
        Handle page = pages[i].getObjectHandle();
        if (!page.hasKey("/Annots")) continue;
        unlessUnreadable([&] {
            std::vector<Handle> others;
            for (auto annotation : page.getKey("/Annots").aitems()) {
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

PageIndex pageIndex(const std::vector<QPDFPageObjectHelper>& pages) {
    PageIndex index;
    index.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        index.emplace_back(pages[i].getObjectHandle().getObjGen(), i);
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
                    CopyPages& copy) {
    Destinations destinations(src, pages, copy);
    if (!copy.forms.empty()) {
        const long long first = copy.forms.front().index;
        for (const auto& source : links) {
            const long long at = source.index - first;
            if (at < 0 || at >= static_cast<long long>(copy.forms.size())) continue;
            const size_t page = static_cast<size_t>(at);
            unlessUnreadable([&] {
                if (auto link = linkOnCopy(source, page, placedOn(copy, page), destinations))
                    copy.links.push_back(std::move(*link));
            });
        }
    }
    if (!whole_document) return;
    unlessUnreadable([&] { copy.outline = outline(src, destinations); });
    unlessUnreadable([&] { copy.info = documentInformation(src); });
    unlessUnreadable([&] { copy.page_labels = pageLabels(src, copy, settings, mode); });
}

}  // namespace morvane
