// The pieces every drawn appearance is made of: numbers, colours and borders as content
// operators, and the form XObject that holds them.
#pragma once

#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

namespace morvane {

// A number as content operators take it: short, never in exponent notation.
std::string num(double v);

// The numbers of an array, or nothing when it is not an array or any item is not a finite
// number.
std::optional<std::vector<double>> numbersOf(QPDFObjectHandle array);

// The operator that sets a colour array of 1 (gray), 3 (RGB) or 4 (CMYK) components, for
// stroking or filling; empty for any other array (transparent, missing).
std::string colorOperator(QPDFObjectHandle color, bool stroke);
std::string colorOperator(const std::vector<double>& color, bool stroke);

// An annotation's border as viewers read it: /BS, else the /Border array, else 1 point solid.
struct Border {
    double width = 1;
    char style = 'S';  // S solid, D dashed, B beveled, I inset, U underline
    std::string dash;  // the "d" operator for a dashed border, else empty
};
Border borderOf(QPDFObjectHandle annotation);

// A form XObject drawing ops within bbox (x0 y0 x1 y1), with the given resources (or none) and
// an optional /Matrix.
QPDFObjectHandle newAppearance(QPDF& pdf, const std::string& ops,
                               const QPDFObjectHandle::Rectangle& bbox,
                               QPDFObjectHandle resources = QPDFObjectHandle::newNull(),
                               QPDFObjectHandle matrix = QPDFObjectHandle::newNull());

// Makes appearance the annotation's normal appearance, in place of whatever /AP held.
void setNormalAppearance(QPDFObjectHandle annotation, QPDFObjectHandle appearance);

// An ellipse inscribed in the box, as a closed path of four Bézier curves.
std::string ellipsePath(double x0, double y0, double x1, double y1);

}  // namespace morvane
