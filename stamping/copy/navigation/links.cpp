#include "stamping/copy/navigation/links.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <vector>

#include "stamping/copy/navigation/kept_keys.h"

namespace morvane {

namespace navigation {

namespace {

// A hidden link, or one that is not shown on screen, is none a reader can follow.
constexpr int kHiddenOrNoView = an_hidden | an_no_view;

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

}  // namespace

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

}  // namespace navigation

using namespace navigation;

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

}  // namespace morvane
