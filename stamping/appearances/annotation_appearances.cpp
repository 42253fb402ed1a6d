/*
 * Gives annotations without a normal appearance one built from their own entries, written as PDF
 * page operators. addMarkupAppearances walks the pages' annotations and hands each to drawingFor,
 * which picks a drawing function by /Subtype. That function returns a Drawing, in which the
 * operator text and the bounding box grow side by side, so whatever adds a path must also include
 * its extent. Graphics state, colours and line width go into the text before the path they apply
 * to. The finished box becomes both the stream's /BBox and the annotation's /Rect; without a
 * drawing or a usable box the annotation stays untouched.
 */
#include "stamping/appearances/annotation_appearances.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <vector>

#include "stamping/appearances/appearance_parts.h"
#include "stamping/appearances/appearance_text.h"

namespace morvane {

namespace {

struct Point {
    double x, y;
};

Point lerp(Point a, Point b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// The trailing space lets operands be joined directly, with the operator letter following.
std::string at(Point p) { return num(p.x) + " " + num(p.y) + " "; }

// What an annotation draws, in page coordinates, and the box it covers.
struct Drawing {
    std::string ops;
    // The box starts inside out, from plus to minus infinity, so the first include() sets all four
    // sides, and a drawing that includes nothing fails the x0 < x1 test in unusable().
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -x0, y1 = -x0;
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    // A stroke reaches half its width to either side of its path, and margin makes room for that:
    // the point (10, 20) with margin 2 stretches the box to at least 8..12 by 18..22.
    void include(Point p, double margin = 0) {
        x0 = std::min(x0, p.x - margin);
        y0 = std::min(y0, p.y - margin);
        x1 = std::max(x1, p.x + margin);
        y1 = std::max(y1, p.y + margin);
    }
    // Nothing to draw, or so far off any page that the numbers would no longer read back.
    bool unusable() const {
        constexpr double far = 1e7;
        // The comparisons are strict, so a box without width or height is rejected along with one
        // never filled in.
        return !(x0 < x1 && y0 < y1 && x0 > -far && y0 > -far && x1 < far && y1 < far);
    }
};

std::vector<Point> points(const std::vector<double>& xy) {
    std::vector<Point> out;
    // An odd number left at the end is dropped: five numbers give two points.
    for (size_t i = 0; i + 1 < xy.size(); i += 2) out.push_back({xy[i], xy[i + 1]});
    return out;
}

// Constant opacity (/CA) and, for highlights, the multiply blend viewers use so the text
// under them stays legible.
void setGraphicsState(Drawing& d, QPDFObjectHandle annot, bool multiply) {
    auto ca = annot.getKey("/CA");
    const double opacity = ca.isNumber() ? std::clamp(ca.getNumericValue(), 0.0, 1.0) : 1.0;
    // Opaque, unblended drawings get no state at all, so their resources can stay empty.
    if (opacity == 1 && !multiply) return;
    auto gs = QPDFObjectHandle::parse("<< /Type /ExtGState >>");
    if (multiply) gs.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
    if (opacity < 1) {
        // /CA governs strokes and /ca fills; a drawing may use both, so both are set.
        gs.replaceKey("/CA", QPDFObjectHandle::newReal(opacity, 3));
        gs.replaceKey("/ca", QPDFObjectHandle::newReal(opacity, 3));
    }
    d.resources.replaceKey("/ExtGState", QPDFObjectHandle::newDictionary({{"/H", gs}}));
    // The operator affects only what is painted after it, so callers run this before adding any
    // path.
    d.ops += "/H gs\n";
}

// Each quadrilateral of /QuadPoints as upper left, upper right, lower left, lower right: the
// order every viewer follows, whatever the reference's figure suggests.
std::vector<std::array<Point, 4>> quads(QPDFObjectHandle annot) {
    std::vector<std::array<Point, 4>> out;
    const auto qp = numbersOf(annot.getKey("/QuadPoints"));
    if (!qp) return out;
    const auto p = points(*qp);
    // Four points make a quadrilateral and an incomplete last group is dropped: ten points give
    // two.
    for (size_t i = 0; i + 3 < p.size(); i += 4)
        out.push_back({p[i], p[i + 1], p[i + 2], p[i + 3]});
    return out;
}

// Indexes into the arrays from quads(), in the order it stores the corners.
enum { UL, UR, LL, LR };

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

void includeQuad(Drawing& d, const std::array<Point, 4>& q, double margin) {
    for (auto p : q) d.include(p, margin);
}

// A filled band over each quadrilateral with rounded ends, multiplied into the page.
Drawing highlight(QPDFObjectHandle annot) {
    Drawing d;
    setGraphicsState(d, annot, true);
    d.ops += colorOperator(annot.getKey("/C"), false);
    for (const auto& q : quads(annot)) {
        const double h = distance(q[UL], q[LL]), len = distance(q[LL], q[LR]);
        // Without height there is nothing to fill, and a zero len would be divided by below. If
        // every quadrilateral is skipped the box stays empty and the annotation is left alone.
        if (h == 0 || len == 0) continue;
        const double m = h / 4.2425;  // how far the rounded ends bulge
        // v runs along the text with length m, and (-v.y, v.x) is the same vector turned a quarter
        // left, so slanted text works too. For corners (0, 0) to (100, 12), m is about 2.83, which
        // puts ll at (-2.83, 2.83) and ul at (-2.83, 9.17): control points outside the left edge
        // that bend it outwards.
        const Point v{(q[LR].x - q[LL].x) * m / len, (q[LR].y - q[LL].y) * m / len};
        const Point ll{q[LL].x - v.x - v.y, q[LL].y - v.y + v.x};
        const Point ul{q[UL].x - v.x + v.y, q[UL].y - v.y - v.x};
        const Point lr{q[LR].x + v.x - v.y, q[LR].y + v.y + v.x};
        const Point ur{q[UR].x + v.x + v.y, q[UR].y + v.y - v.x};
        d.ops += at(q[LL]) + "m\n" + at(ll) + at(ul) + at(q[UL]) + "c\n" + at(q[UR]) + "l\n" +
                 at(ur) + at(lr) + at(q[LR]) + "c\nf\n";
        includeQuad(d, q, h / 16);
        // A Bézier curve stays within the hull of its end and control points, so including the
        // control points covers the bulging ends.
        includeQuad(d, {ll, ul, lr, ur}, 0);
    }
    return d;
}

// A line across each quadrilateral at `height` of its height, 1/16 of it thick.
Drawing lineThrough(QPDFObjectHandle annot, double height) {
    Drawing d;
    setGraphicsState(d, annot, false);
    d.ops += colorOperator(annot.getKey("/C"), true);
    for (const auto& q : quads(annot)) {
        const double h = distance(q[UL], q[LL]);
        // Interpolating along both sides keeps the line parallel to slanted text. With a
        // quadrilateral 14 high whose bottom is at y = 100, the underline (1/7) lies at 102 and
        // the strike-out (3/7) at 106, both 0.875 thick.
        d.ops += num(h / 16) + " w\n" + at(lerp(q[LL], q[UL], height)) + "m\n" +
                 at(lerp(q[LR], q[UR], height)) + "l\nS\n";
        includeQuad(d, q, h / 16);
    }
    return d;
}

// A zigzag along the bottom of each quadrilateral.
Drawing squiggly(QPDFObjectHandle annot) {
    Drawing d;
    setGraphicsState(d, annot, false);
    d.ops += colorOperator(annot.getKey("/C"), true);
    for (const auto& q : quads(annot)) {
        const double h = distance(q[UL], q[LL]), w = distance(q[LL], q[LR]);
        // The loop below advances by h / 7, so a zero height would never end it; the ratio limit
        // keeps it to about 700,000 steps at worst.
        if (!(h > 0 && w / h < 1e5)) continue;  // too long a wave to draw
        d.ops += num(h / 16) + " w\n" + at(q[LL]) + "m\n";
        bool up = true;
        for (double x = 0; x < w;) {
            x += h / 7;
            const Point a = lerp(q[LL], q[LR], x / w);
            // Points alternate between a seventh of the height up and the bottom edge itself. With
            // h = 14 they are 2 apart, at heights 2, 0, 2, 0 and so on.
            d.ops += at(up ? lerp(a, lerp(q[UL], q[UR], x / w), 1 / 7.0) : a) + "l\n";
            up = !up;
        }
        d.ops += "S\n";
        includeQuad(d, q, h / 16);
    }
    return d;
}

// Stroke in /C, fill in /IC, each only where given; the border's width and dashes.
struct Paint {
    // Complete colour operators, or empty text where the colour is missing or unusable;
    // paintOperator takes empty to mean that part is not painted.
    std::string stroke, fill;
    double width;
};

// Writes the state, width, dashes and colours into d, so it must run before the first path
// operator: PDF does not allow these settings between building a path and painting it. They then
// hold for the rest of the drawing, line endings included.
Paint paintOf(Drawing& d, QPDFObjectHandle annot) {
    setGraphicsState(d, annot, false);
    const Border b = borderOf(annot);
    Paint p{colorOperator(annot.getKey("/C"), true), colorOperator(annot.getKey("/IC"), false),
            b.width};
    d.ops += num(b.width) + " w\n" + b.dash + p.stroke + p.fill;
    return p;
}

std::string paintOperator(const Paint& p, bool closed) {
    // PDF draws a line of width 0 as the thinnest the device can manage, not as nothing, so a zero
    // border has to suppress the stroke here.
    const bool stroke = !p.stroke.empty() && p.width > 0;
    const bool fill = closed && !p.fill.empty();
    // "b" closes, fills and strokes, "s" closes and strokes, "S" strokes an open path and "f" only
    // fills. "n" discards the path unpainted, which is still needed to end it before the next
    // operators.
    return stroke ? (fill ? "b\n" : (closed ? "s\n" : "S\n")) : (fill ? "f\n" : "n\n");
}

std::optional<std::array<double, 4>> rectOf(QPDFObjectHandle annot) {
    const auto r = numbersOf(annot.getKey("/Rect"));
    if (!r || r->size() != 4) return std::nullopt;
    // The corners may come in any order: [200 100 50 300] becomes 50, 100, 200, 300.
    return std::array<double, 4>{std::min((*r)[0], (*r)[2]), std::min((*r)[1], (*r)[3]),
                                 std::max((*r)[0], (*r)[2]), std::max((*r)[1], (*r)[3])};
}

// A rectangle or an ellipse inscribed in /Rect, inside the border's width.
Drawing shape(QPDFObjectHandle annot, bool ellipse) {
    Drawing d;
    const auto r = rectOf(annot);
    // An empty Drawing counts as unusable, so a bad /Rect leaves the annotation as it was.
    if (!r) return d;
    const Paint p = paintOf(d, annot);
    // Insetting the path by half the width puts the stroke's outer edge on /Rect, so the box needs
    // no margin. A /Rect of 0 0 100 50 with a border of 4 gives a path from (2, 2) to (98, 48).
    const double half = p.width / 2;
    const double x0 = (*r)[0] + half, y0 = (*r)[1] + half, x1 = (*r)[2] - half, y1 = (*r)[3] - half;
    d.ops += ellipse ? ellipsePath(x0, y0, x1, y1)
                     : num(x0) + " " + num(y0) + " " + num(x1 - x0) + " " + num(y1 - y0) + " re\n";
    d.ops += paintOperator(p, true);
    d.include({(*r)[0], (*r)[1]});
    d.include({(*r)[2], (*r)[3]});
    return d;
}

// One end of a line or polyline at p, the line leaving it in direction (dx, dy).
void lineEnding(Drawing& d, const Paint& p, Point at_point, double dx, double dy,
                QPDFObjectHandle style) {
    // Styles not matched below, /None among them, draw nothing. Each style that is drawn builds
    // and paints a path of its own, so the line itself must already be painted.
    if (!style.isName()) return;
    const std::string s = style.getName();
    // r is half the size of the square, circle, diamond and butt: 3 up to width 1, then three
    // times the width.
    const double w = p.width, r = std::max(3.0, w * 3);
    const double x = at_point.x, y = at_point.y;
    // Draws from one barb to the tip and on to the other, so closing the path joins the barbs. At
    // width 1, with the tip at (0, 0) and direction (1, 0), the barbs are (8.8, 4.5) and (8.8,
    // -4.5).
    auto arrow = [&](double ax, double ay) {
        const double angle = std::atan2(ay, ax), len = 8.8 * std::max(1.0, w),
                     spread = 4.5 * std::max(1.0, w);
        const Point a{x + len * std::cos(angle) - spread * std::sin(angle),
                      y + len * std::sin(angle) + spread * std::cos(angle)};
        const Point b{x + len * std::cos(angle) + spread * std::sin(angle),
                      y + len * std::sin(angle) - spread * std::cos(angle)};
        d.ops += at(a) + "m\n" + at({x, y}) + "l\n" + at(b) + "l\n";
        d.include(a, w);
        d.include(b, w);
    };
    if (s == "/Square") {
        d.ops += num(x - r) + " " + num(y - r) + " " + num(2 * r) + " " + num(2 * r) + " re\n" +
                 paintOperator(p, true);
        d.include({x, y}, r + w / 2);
    } else if (s == "/Circle") {
        d.ops += ellipsePath(x - r, y - r, x + r, y + r) + paintOperator(p, true);
        d.include({x, y}, r + w / 2);
    } else if (s == "/Diamond") {
        d.ops += at({x, y + r}) + "m\n" + at({x + r, y}) + "l\n" + at({x, y - r}) + "l\n" +
                 at({x - r, y}) + "l\n" + paintOperator(p, true);
        // The mitred points of a diamond stick out about 0.71 of the width, more than the half
        // that is enough for the square and circle.
        d.include({x, y}, r + w);
    } else if (s == "/OpenArrow" || s == "/ClosedArrow") {
        arrow(dx, dy);
        d.ops += paintOperator(p, s == "/ClosedArrow");
    } else if (s == "/ROpenArrow" || s == "/RClosedArrow") {
        // The reversed direction puts the barbs beyond the line's end instead of alongside the
        // line.
        arrow(-dx, -dy);
        d.ops += paintOperator(p, s == "/RClosedArrow");
    } else if (s == "/Butt") {
        // (-dy, dx) is perpendicular to the line; its length is r only because direction() returns
        // unit vectors.
        const Point a{x - dy * r, y + dx * r}, b{x + dy * r, y - dx * r};
        d.ops += at(a) + "m\n" + at(b) + "l\n" + paintOperator(p, false);
        d.include(a, w);
        d.include(b, w);
    } else if (s == "/Slash") {
        // A stroke tilted 30 degrees from the perpendicular. At width 1 and direction (1, 0) it
        // runs from (2.5, 4.33) to (-2.5, -4.33) around the end; the opposite direction gives the
        // same slant, so both ends match.
        const double angle = std::atan2(dy, dx) - M_PI / 6, len = std::max(5.0, w * 5);
        const Point a{x - len * std::sin(angle), y + len * std::cos(angle)};
        const Point b{x + len * std::sin(angle), y - len * std::cos(angle)};
        d.ops += at(a) + "m\n" + at(b) + "l\n" + paintOperator(p, false);
        d.include(a, w);
        d.include(b, w);
    }
}

// The direction from a to b, as a unit vector.
Point direction(Point a, Point b) {
    const double len = distance(a, b);
    // Coinciding points have no direction; a horizontal one avoids dividing by zero.
    return len > 0 ? Point{(b.x - a.x) / len, (b.y - a.y) / len} : Point{1, 0};
}

// second and before_last are the neighbours of the two ends, so both directions point into the
// line. Call this after the line's own path has been painted.
void endings(Drawing& d, const Paint& p, QPDFObjectHandle annot, Point first, Point second,
             Point last, Point before_last) {
    auto le = annot.getKey("/LE");
    if (!le.isArray() || le.getArrayNItems() != 2) return;
    const Point start = direction(first, second), end = direction(last, before_last);
    lineEnding(d, p, first, start.x, start.y, le.getArrayItem(0));
    lineEnding(d, p, last, end.x, end.y, le.getArrayItem(1));
}

// A line from /L, moved off by its leader lines (/LL, /LLE, /LLO) where it has them.
std::optional<Drawing> line(QPDFObjectHandle annot) {
    const auto l = numbersOf(annot.getKey("/L"));
    if (!l || l->size() != 4) return Drawing{};
    // A caption drawn along the line is text this code does not set; such a line stays as it is.
    if (annot.getKey("/Cap").isBool() && annot.getKey("/Cap").getBoolValue()) return std::nullopt;
    Drawing d;
    const Paint p = paintOf(d, annot);
    Point a{(*l)[0], (*l)[1]}, b{(*l)[2], (*l)[3]};
    auto number = [&](const char* key) {
        auto v = annot.getKey(key);
        return v.isNumber() && std::isfinite(v.getNumericValue()) ? v.getNumericValue() : 0.0;
    };
    const double ll = number("/LL"), lle = std::abs(number("/LLE")), llo = std::abs(number("/LLO"));
    if (ll != 0) {
        const Point dir = direction(a, b), normal{-dir.y, dir.x};
        // The sign puts the gap and the extension on the same side as the offset. For a line from
        // (0, 0) to (100, 0) with /LL 20, /LLE 5 and /LLO 2, the leaders run from y = 2 to y = 25
        // and the line sits at y = 20; with /LL -20 all of it is mirrored below.
        const double sign = ll > 0 ? 1 : -1;
        auto off = [&](Point q, double by) {
            return Point{q.x + normal.x * by, q.y + normal.y * by};
        };
        for (Point q : {a, b}) {
            d.ops += at(off(q, sign * llo)) + "m\n" + at(off(q, ll + sign * lle)) + "l\n";
            d.include(off(q, sign * llo), p.width);
            d.include(off(q, ll + sign * lle), p.width);
        }
        d.ops += paintOperator(p, false);
        // The ends move only now, because the leader lines are measured from the original points.
        a = off(a, ll);
        b = off(b, ll);
    }
    d.ops += at(a) + "m\n" + at(b) + "l\n" + paintOperator(p, false);
    // A margin of at least 1 gives a level or upright line a box with some area even at width 0;
    // unusable() would reject it otherwise.
    d.include(a, std::max(1.0, p.width));
    d.include(b, std::max(1.0, p.width));
    endings(d, p, annot, a, b, b, a);
    return d;
}

// The path through /Vertices, closed and filled for a polygon, with endings for a polyline.
Drawing poly(QPDFObjectHandle annot, bool closed) {
    Drawing d;
    const auto v = numbersOf(annot.getKey("/Vertices"));
    // Four numbers make two points, which the endings rely on when they read pts[1] and the last
    // but one.
    if (!v || v->size() < 4) return d;
    const auto pts = points(*v);
    const Paint p = paintOf(d, annot);
    for (size_t i = 0; i < pts.size(); ++i) {
        d.ops += at(pts[i]) + (i == 0 ? "m\n" : "l\n");
        d.include(pts[i], p.width);
    }
    d.ops += paintOperator(p, closed);
    if (!closed) endings(d, p, annot, pts[0], pts[1], pts.back(), pts[pts.size() - 2]);
    return d;
}

// Each stroke of /InkList as straight segments with round caps and joins.
Drawing ink(QPDFObjectHandle annot) {
    Drawing d;
    auto list = annot.getKey("/InkList");
    if (!list.isArray()) return d;
    const Paint p = paintOf(d, annot);
    d.ops += "1 J 1 j\n";
    for (auto& stroke : list.aitems()) {
        const auto xy = numbersOf(stroke);
        // A malformed stroke is skipped and the others are still drawn.
        if (!xy || xy->size() < 2) continue;
        const auto pts = points(*xy);
        for (size_t i = 0; i < pts.size(); ++i) {
            d.ops += at(pts[i]) + (i == 0 ? "m\n" : "l\n");
            d.include(pts[i], p.width);
        }
        // A lone starting point paints nothing, but a segment of zero length with the round caps
        // set above paints a disc as wide as the line.
        if (pts.size() == 1) d.ops += at(pts[0]) + "l\n";  // a dot
    }
    // All strokes form one path painted once, so crossings do not darken when the ink is
    // translucent.
    d.ops += paintOperator(p, false);
    return d;
}

// A box in /Rect: background in /C, a border in the text's colour, and /Contents set in the
// /DA font, wrapped to the box.
Drawing freeText(QPDF& pdf, QPDFObjectHandle annot, QPDFObjectHandle dr, StandardFonts& standard) {
    Drawing d;
    const auto r = rectOf(annot);
    if (!r) return d;
    setGraphicsState(d, annot, false);
    const double w = (*r)[2] - (*r)[0], h = (*r)[3] - (*r)[1];
    const double b = borderOf(annot).width;
    const auto da = parseDefaultAppearance(
        annot.getKey("/DA").isString() ? annot.getKey("/DA").getUTF8Value() : "");
    // A size of 0 or less falls back to 12, which also keeps the division for max_width sound.
    const double size = da.size > 0 ? da.size : 12;
    // From here to the closing Q the origin is the box's lower-left corner, so x runs from 0 to w
    // and y from 0 to h.
    std::string ops = "q 1 0 0 1 " + num((*r)[0]) + " " + num((*r)[1]) + " cm\n";
    const auto fill = colorOperator(annot.getKey("/C"), false);
    if (!fill.empty()) ops += fill + "0 0 " + num(w) + " " + num(h) + " re f\n";
    if (b > 0) {
        ops += num(b) + " w " + colorOperator(da.color, true) + num(b / 2) + " " + num(b / 2) +
               " " + num(w - b) + " " + num(h - b) + " re S\n";
    }
    // Clips to the area inside the border, so text that does not fit is cut off. It comes after
    // the border, which it would otherwise cut away.
    ops += num(b) + " " + num(b) + " " + num(w - 2 * b) + " " + num(h - 2 * b) + " re W n\n";
    const std::string text = annot.getKey("/Contents").isString()
                                 ? annot.getKey("/Contents").getUTF8Value()
                                 : std::string();
    auto fonts = QPDFObjectHandle::newDictionary();
    const TextFont font = textFont(pdf, dr, da.font, text, fonts, standard);
    // Sets only /Font, so an /ExtGState put there by setGraphicsState stays.
    d.resources.replaceKey("/Font", fonts);
    // Widths for wrapping are in units of the font size: w = 200, b = 1 and size 10 give a padding
    // of 2 and a max_width of 19.6.
    const double padding = 2 * b, max_width = (w - 2 * padding) / size;
    const int q =
        annot.getKey("/Q").isInteger() ? static_cast<int>(annot.getKey("/Q").getIntValue()) : 0;
    ops += "BT " + colorOperator(da.color, false) + font.resource + " " + num(size) + " Tf\n";
    // The first baseline lies 0.8 of the size below the top padding: h = 50, b = 1 and size 10 put
    // it at 40.
    double y = h - padding - 0.8 * size, previous_x = 0;
    bool first = true;
    for (const auto& codes : wrapLines(font, text, max_width)) {
        const double lw = textWidth(font, codes) * size;
        const double x = padding + (q == 1   ? (w - 2 * padding - lw) / 2
                                    : q == 2 ? w - 2 * padding - lw
                                             : 0);
        // Td moves relative to the start of the previous line, so only the first line gets
        // absolute coordinates. Centred lines at x = 52 and then 40, at size 10, move by -12 and
        // -12.
        ops += first ? num(x) + " " + num(y) + " Td "
                     : num(x - previous_x) + " " + num(-1.2 * size) + " Td ";
        ops += pdfString(codes) + " Tj\n";
        previous_x = x;
        first = false;
    }
    ops += "ET Q\n";
    d.ops += ops;
    d.include({(*r)[0], (*r)[1]});
    d.include({(*r)[2], (*r)[3]});
    return d;
}

// A note's icon: a 24-point square in /C (white without one) hanging from the upper-left corner
// of /Rect, whatever its size, with a sheet of lines on it.
Drawing note(QPDFObjectHandle annot) {
    Drawing d;
    const auto r = rectOf(annot);
    if (!r) return d;
    setGraphicsState(d, annot, false);
    // Only the left and top edges of /Rect count: [100 500 120 520] gives an icon covering
    // 100..124 by 496..520, and that box then replaces /Rect.
    const double x = (*r)[0], y = (*r)[3] - 24;
    std::string fill = colorOperator(annot.getKey("/C"), false);
    if (fill.empty()) fill = "1 g\n";
    d.ops += "q 1 0 0 1 " + num(x) + " " + num(y) + " cm\n" + fill +
             "3.6 24 m 20.4 24 l 22.4 24 24 22.4 24 20.4 c 24 3.6 l 24 1.6 22.4 0 20.4 0 c"
             " 3.6 0 l 1.6 0 0 1.6 0 3.6 c 0 20.4 l 0 22.4 1.6 24 3.6 24 c f\n"
             "0.533 0.541 0.522 RG 2 w 1 j 4 3 14 15 re S\n"
             "1 w 6.5 13.5 m 15.5 13.5 l S 6.5 10.5 m 15.5 10.5 l S 6.5 7.5 m 15.5 7.5 l S\nQ\n";
    d.include({x, y});
    d.include({x + 24, y + 24});
    return d;
}

std::optional<Drawing> drawingFor(QPDF& pdf, QPDFObjectHandle annot, QPDFObjectHandle dr,
                                  StandardFonts& standard) {
    auto subtype = annot.getKey("/Subtype");
    // No value means the annotation is not handled here, as with links and form fields, and it is
    // then left untouched.
    if (!subtype.isName()) return std::nullopt;
    const std::string s = subtype.getName();
    if (s == "/Highlight") return highlight(annot);
    if (s == "/Underline") return lineThrough(annot, 1 / 7.0);
    if (s == "/StrikeOut") return lineThrough(annot, 3 / 7.0);
    if (s == "/Squiggly") return squiggly(annot);
    if (s == "/Ink") return ink(annot);
    if (s == "/Square") return shape(annot, false);
    if (s == "/Circle") return shape(annot, true);
    if (s == "/Line") return line(annot);
    if (s == "/Polygon") return poly(annot, true);
    if (s == "/PolyLine") return poly(annot, false);
    if (s == "/FreeText") return freeText(pdf, annot, dr, standard);
    if (s == "/Text") return note(annot);
    return std::nullopt;
}

}  // namespace

void addMarkupAppearances(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages,
                          StandardFonts& standard) {
    auto acroform = pdf.getRoot().getKey("/AcroForm");
    auto dr = acroform.isDictionary() ? acroform.getKey("/DR") : QPDFObjectHandle::newNull();
    for (auto& page : pages)
        for (auto& helper : page.getAnnotations()) {
            if (helper.getAppearanceStream("/N").isStream()) continue;
            auto annot = helper.getObjectHandle();
            auto drawing = drawingFor(pdf, annot, dr, standard);
            if (!drawing || drawing->unusable()) continue;
            // Drawn in page coordinates over its own bounds, which also become the /Rect, so
            // flattening places it unscaled where the viewer draws it.
            const QPDFObjectHandle::Rectangle box(drawing->x0, drawing->y0, drawing->x1,
                                                  drawing->y1);
            // Null rather than an empty dictionary makes newAppearance leave /Resources out.
            auto resources = drawing->resources.getKeys().empty() ? QPDFObjectHandle::newNull()
                                                                  : drawing->resources;
            // annot refers to the document's own object, so these changes take effect in pdf
            // directly.
            setNormalAppearance(annot, newAppearance(pdf, drawing->ops, box, resources));
            annot.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle(box));
        }
}

}  // namespace morvane
