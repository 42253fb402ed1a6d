/*
 * Fits the window to its contents: fit() remembers a height it did not set as the user's, grows
 * past it as far as roomOnScreen() allows, then sizes the status area and moves the window up if
 * needed. The event filter reruns it on show and screen change.
 */
#include "app/window_height.h"

#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace morvane {

QRect roomOnScreen(const QWidget* window) {
    const QRect frame = window->frameGeometry(), inside = window->geometry();
    const QRect available = window->screen()->availableGeometry();
    return available.adjusted(inside.left() - frame.left(), inside.top() - frame.top(),
                              inside.right() - frame.right(), inside.bottom() - frame.bottom());
}

void WindowHeight::fit() {
    // A height this class did not set is one the user chose.
    if (window_->height() != height_set_) chosen_ = window_->height();
    int needed = status_->y() + status_->wantedHeight();
    if (!panel_->isHidden()) needed = std::max(needed, settings_height_ + panel_->optionsHeight());
    const QRect room = roomOnScreen(window_);
    // Only the need is capped: with 700 chosen and room for 1000, a need of 1200 gives 1000, one
    // of 500 gives 700.
    const int height = std::max(chosen_, std::min(needed, room.height()));
    if (height != window_->height()) window_->resize(window_->width(), height);
    height_set_ = height;
    status_->resize(status_->width(),
                    std::max(0, std::min(status_->wantedHeight(), height - status_->y())));
    const QRect inside = window_->geometry();
    if (window_->isVisible() && inside.bottom() > room.bottom()) {
        // QRect's bottom is top + height - 1, hence the + 1; a window taller than the room keeps
        // its top visible.
        const int top = std::max(room.top(), room.bottom() + 1 - inside.height());
        window_->move(window_->x(), window_->y() + top - inside.top());  // moves the frame
    }
}

bool WindowHeight::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Show) {
        // The handle is null until the native window exists; watching_ keeps later shows from
        // connecting again.
        if (!watching_ && window_->windowHandle()) {
            watching_ = true;
            QObject::connect(window_->windowHandle(), &QWindow::screenChanged, this,
                             &WindowHeight::fit);
        }
        fit();
    }
    return false;
}

}  // namespace morvane
