/*
 * Shared pieces for building annotation appearances: some turn number arrays, colours and borders
 * from PDF objects into values or operator text, others wrap finished operators in a form XObject
 * and attach it. Unusable input gives no value, empty text or a fallback instead of an error, so
 * callers must check for these.
 */
#include "stamping/appearances/appearance_parts.h"

#include <cmath>

#include "stamping/pdf/pdf_number.h"

namespace morvane {

std::string num(double v) { return pdfNumber(v, 3); }

std::optional<std::vector<double>> numbersOf(QPDFObjectHandle array) {
    if (!array.isArray()) return std::nullopt;
    std::vector<double> out;
    for (auto& item : array.aitems()) {
        // One bad item rejects the whole array, since dropping it would shift the numbers after it
        // into the wrong places.
        if (!item.isNumber() || !std::isfinite(item.getNumericValue())) return std::nullopt;
        out.push_back(item.getNumericValue());
    }
    return out;
}

std::string colorOperator(QPDFObjectHandle color, bool stroke) {
    return colorOperator(numbersOf(color).value_or(std::vector<double>{}), stroke);
}

// The count chooses the colour space: one number is grey, three RGB, four CMYK, with capitals for
// strokes. Any other count, including none, gives empty text, which callers read as no colour.
std::string colorOperator(const std::vector<double>& c, bool stroke) {
    std::string ops;
    for (double v : c) ops += num(v) + " ";
    switch (c.size()) {
        case 1:
            return ops + (stroke ? "G\n" : "g\n");
        case 3:
            return ops + (stroke ? "RG\n" : "rg\n");
        case 4:
            return ops + (stroke ? "K\n" : "k\n");
        default:
            return "";
    }
}

Border borderOf(QPDFObjectHandle annotation) {
    Border b;
    auto bs = annotation.getKey("/BS");
    // A /BS dictionary takes precedence; /Border is read only without one.
    if (bs.isDictionary()) {
        auto w = bs.getKey("/W");
        if (w.isNumber()) b.width = w.getNumericValue();
        auto s = bs.getKey("/S");
        if (s.isName() && s.getName().size() == 2) b.style = s.getName()[1];
        if (b.style == 'D') {
            auto d = numbersOf(bs.getKey("/D")).value_or(std::vector<double>{});
            // A dashed border whose /D is missing, malformed or empty gets dashes of 3.
            if (d.empty()) d = {3};
            b.dash = "[";
            for (double v : d) b.dash += num(v) + " ";
            b.dash += "] 0 d\n";
        }
    } else {
        const auto border = numbersOf(annotation.getKey("/Border")).value_or(std::vector<double>{});
        // The third number of /Border is the width: [0 0 2] gives 2.
        if (border.size() >= 3) b.width = border[2];
    }
    // A negative or non-finite width becomes 0, which means no border.
    if (!std::isfinite(b.width) || b.width < 0) b.width = 0;
    return b;
}

QPDFObjectHandle newAppearance(QPDF& pdf, const std::string& ops,
                               const QPDFObjectHandle::Rectangle& bbox, QPDFObjectHandle resources,
                               QPDFObjectHandle matrix) {
    auto stream = pdf.newStream(ops);
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::newFromRectangle(bbox));
    // Null resources or matrix are simply left out.
    if (resources.isDictionary()) dict.replaceKey("/Resources", resources);
    if (matrix.isArray()) dict.replaceKey("/Matrix", matrix);
    return stream;
}

void setNormalAppearance(QPDFObjectHandle annotation, QPDFObjectHandle appearance) {
    annotation.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", appearance}}));
    // qpdf takes a single appearance only from an annotation that names no state.
    annotation.removeKey("/AS");
}

std::string ellipsePath(double x0, double y0, double x1, double y1) {
    constexpr double k = 0.5523;  // control points of a quarter circle
    const double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2, cx = x0 + rx, cy = y0 + ry;
    const double mx = rx * k, my = ry * k;
    auto p = [](double x, double y) { return num(x) + " " + num(y) + " "; };
    // Four curves run clockwise from the top. For the box 0 0 20 10, the first goes from (10, 10)
    // to (20, 5) with control points (15.523, 10) and about (20, 7.762).
    return p(cx, cy + ry) + "m\n" + p(cx + mx, cy + ry) + p(cx + rx, cy + my) + p(cx + rx, cy) +
           "c\n" + p(cx + rx, cy - my) + p(cx + mx, cy - ry) + p(cx, cy - ry) + "c\n" +
           p(cx - mx, cy - ry) + p(cx - rx, cy - my) + p(cx - rx, cy) + "c\n" +
           p(cx - rx, cy + my) + p(cx - mx, cy + ry) + p(cx, cy + ry) + "c\nh\n";
}

}  // namespace morvane
