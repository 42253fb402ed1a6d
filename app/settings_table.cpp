/*
 * Places widgets at fixed points and works out one factor that spreads them when a font makes them
 * larger. The unspread points are kept, so repeated moves don't compound, while right() reads
 * current positions and so belongs after moveBy().
 */
#include "app/settings_table.h"

#include <QStyle>
#include <algorithm>
#include <climits>

namespace morvane {

QLineEdit* Table::entry(const char* name, const char* text, int x, int y) {
    auto* entry = place(new QLineEdit(QString::fromUtf8(text)), x, y);
    entry->setObjectName(name);
    return entry;
}

void Table::label(const QString& text, int x, int y, bool decoration) {
    place(new QLabel(text), x, y, decoration);
}

double Table::spread(int bottom) const {
    double factor = 1;
    for (const auto& p : places_) {
        const QSize size(width(p.widget), p.widget->sizeHint().height());
        int below = bottom, right = INT_MAX;
        for (const auto& other : places_) {
            if (other.at.y() > p.at.y()) below = std::min(below, other.at.y());
            if (other.at.y() == p.at.y() && other.at.x() > p.at.x())
                right = std::min(right, other.at.x());
        }
        // The added 1 covers the pixel that rounding two positions can cost. A height of 36 with
        // the next row 30 below gives 37 / 30, about 1.23; bottom must lie below every row to keep
        // the divisor positive.
        factor = std::max(factor, (size.height() + 1.0) / (below - p.at.y()));
        // INT_MAX means nothing follows in this row, so the width sets no limit.
        if (right != INT_MAX) factor = std::max(factor, (size.width() + 3.0) / (right - p.at.x()));
    }
    return factor;
}

void Table::moveBy(double factor) const {
    for (const auto& p : places_) p.widget->move(scaled(p.at, factor));
}

int Table::right() const {
    int right = 0;
    for (const auto& p : places_)
        if (!p.decoration) right = std::max(right, p.widget->x() + width(p.widget));
    return right;
}

int Table::width(const QWidget* widget) {
    // A maximum below Qt's default marks a width that was set, as by setFixedWidth.
    return widget->maximumWidth() < QWIDGETSIZE_MAX ? widget->maximumWidth()
                                                    : widget->sizeHint().width();
}

QPoint Table::scaled(QPoint at, double factor) {
    return {qRound(at.x() * factor), qRound(at.y() * factor)};
}

int charactersWide(QWidget* widget, int characters) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters +
           2 * widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 24;
}

}  // namespace morvane
