// Where the settings sit in the window: each at its absolute place at the default font, all
// spread by one factor at a larger one.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <vector>

namespace morvane {

// The settings' places at the default font. A larger font spreads them all by one factor, the
// least that keeps each widget clear of the next one to its right and of the row below, so
// captions keep their "：" and nothing overlaps; at the default font they stay where they are.
class Table {
  public:
    explicit Table(QWidget* window) : window_(window) {}

    template <typename W>
    W* place(W* widget, int x, int y, bool decoration = false) {
        widget->setParent(window_);
        widget->move(x, y);
        places_.push_back({widget, QPoint(x, y), decoration});
        return widget;
    }
    QLineEdit* entry(const char* name, const char* text, int x, int y);
    void label(const QString& text, int x, int y, bool decoration = false);

    // The factor, from 1 up; bottom is where the table's last row ends at the default font.
    double spread(int bottom) const;
    void moveBy(double factor) const;
    // Right of the rightmost widget, separators apart: they are as long as the window allows.
    int right() const;
    // A widget given a width keeps it; the others take the width they ask for when shown.
    static int width(const QWidget* widget);
    static QPoint scaled(QPoint at, double factor);

  private:
    struct Place {
        QWidget* widget;
        QPoint at;
        bool decoration;
    };
    QWidget* window_;
    std::vector<Place> places_;
};

// A width for widget that holds that many digits of its font, inside its frame.
int charactersWide(QWidget* widget, int characters);

}  // namespace morvane
