// The window's height: the user's, or what the status area and the open preview need, within
// what the screen holds.
#pragma once

#include <QEvent>
#include <QObject>
#include <QRect>
#include <QWidget>

#include "app/preview/preview_panel.h"
#include "app/status_area.h"

namespace morvane {

// What of the screen the window may take: the screen's available area (without the desktop's
// panels), less the frame the window manager puts around the window.
QRect roomOnScreen(const QWidget* window);

// The window's height, decided in one place: the height the user chose, or more where the open
// preview needs room for its options above a page of the settings' height, or the status area
// below 実行 needs room for all it wants to show; never more than the screen holds, where the
// status area's lines scroll and the preview's page is drawn smaller. When a need passes, the
// height goes back to the user's. A window that grows past the bottom of its screen moves up.
class WindowHeight : public QObject {
  public:
    WindowHeight(QWidget* window, StatusArea* status, PreviewPanel* panel, int settings_height)
        : QObject(window),
          window_(window),
          status_(status),
          panel_(panel),
          settings_height_(settings_height) {
        QObject::connect(status, &StatusArea::heightWanted, this, &WindowHeight::fit);
        window->installEventFilter(this);
    }
    void fit();

  protected:
    // The room is known once the window shows on a screen, in its frame, and changes with the
    // screen it is on.
    bool eventFilter(QObject*, QEvent* event) override;

  private:
    QWidget* window_;
    StatusArea* status_;
    PreviewPanel* panel_;
    int settings_height_;
    int chosen_ = 0;
    int height_set_ = -1;
    bool watching_ = false;
};

}  // namespace morvane
