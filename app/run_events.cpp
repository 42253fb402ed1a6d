/*
 * Filters a watched object's events, turning a left mouse press into a synchronous callback and
 * withholding activation keys.
 */
#include "app/run_events.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace morvane {

bool RunOnPress::eventFilter(QObject*, QEvent* event) {
    // A double-click's second press arrives as MouseButtonDblClick, so it does not call on_press_
    // again.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        on_press_();
        return false;  // the button sees the press too
    }
    // The cast below is valid only for these two types.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            return true;
        default:
            return false;
    }
}

}  // namespace morvane
