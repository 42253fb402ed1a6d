// The preview beside the settings: the window widens by it when it opens, and its options answer
// to their mnemonics even while it is closed.
#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "app/preview/preview_panel.h"
#include "app/window_height.h"

namespace morvane {

// The preview beside the settings: opening it widens the window by the panel (and lengthens it,
// through WindowHeight, by the panel's options), closing it gives the width back, and no widget
// of the window moves either way. The panel takes the window's height and the width right of the
// settings, so the page grows with the window, and paints its own background over whatever
// reaches past the settings' edge.
class PreviewBeside : public QObject {
  public:
    PreviewBeside(QWidget* window, PreviewPanel* panel, int settings_width, WindowHeight* height)
        : QObject(window),
          window_(window),
          panel_(panel),
          settings_width_(settings_width),
          width_closed_(window->width()),
          height_(height) {
        panel_->setAutoFillBackground(true);
        fitPanel();
        panel_->hide();
        window_->installEventFilter(this);
    }
    void setOpen(bool open);

  protected:
    bool eventFilter(QObject*, QEvent* event) override;

  private:
    void fitPanel();

    QWidget* window_;
    PreviewPanel* panel_;
    int settings_width_;
    int width_closed_;
    WindowHeight* height_;
};

// The panel's options answer to their mnemonics while it is open. Closed, the keys would reach
// the focused field instead, which types the letter (Alt+F made the label 「添付資料-1f」): so
// then a mnemonic of the panel opens it and does what it does there, ticking a box or pressing
// a button, or taking the focus to the field a caption names. Every option the panel holds
// answers so, whichever it is.
void openThePanelByItsMnemonics(QWidget* window, PreviewPanel* panel, QAbstractButton* toggle);

}  // namespace morvane
