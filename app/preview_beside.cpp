/*
 * Resizes the window around the panel and gives the panel's mnemonics a second, window-wide
 * shortcut. The width noted on opening is the one closing restores, and window resizes reach
 * fitPanel through the event filter. The shortcuts only check the toggle.
 */
#include "app/preview_beside.h"

#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <algorithm>

namespace morvane {

void PreviewBeside::setOpen(bool open) {
    if (open == !panel_->isHidden()) return;
    // Closing returns to this width. With closed and settings widths of 400, a panel of 360 and
    // 700 of screen, the window gets 700 and the panel runs 60 past its edge.
    if (open) width_closed_ = window_->width();
    // As wide as the screen allows, the settings whole.
    const int width =
        open ? std::max(settings_width_,
                        std::min(std::max(width_closed_, settings_width_ + panel_->openWidth()),
                                 roomOnScreen(window_).width()))
             : width_closed_;
    panel_->setVisible(open);
    window_->resize(width, window_->height());
    height_->fit();
    // A resize that changes nothing sends no event, so the panel is placed here too.
    fitPanel();
}

bool PreviewBeside::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Resize) fitPanel();
    return false;
}

void PreviewBeside::fitPanel() {
    panel_->setGeometry(settings_width_, 0,
                        std::max(panel_->openWidth(), window_->width() - settings_width_),
                        window_->height());
}

void openThePanelByItsMnemonics(QWidget* window, PreviewPanel* panel, QAbstractButton* toggle) {
    for (auto* widget : panel->findChildren<QWidget*>()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        auto* caption = qobject_cast<QLabel*>(widget);
        const QString text = button                        ? button->text()
                             : caption && caption->buddy() ? caption->text()
                                                           : QString();
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty()) continue;
        auto* shortcut = new QShortcut(key, window);
        // Enabled beside the open panel's own mnemonic, the key would be ambiguous and trigger
        // neither.
        shortcut->setEnabled(!toggle->isChecked());
        QObject::connect(toggle, &QAbstractButton::toggled, shortcut,
                         [shortcut](bool open) { shortcut->setEnabled(!open); });
        QObject::connect(shortcut, &QShortcut::activated, widget, [=] {
            // Opening comes first, as a hidden field cannot take the focus.
            toggle->setChecked(true);
            if (button)
                button->animateClick();
            else
                caption->buddy()->setFocus(Qt::ShortcutFocusReason);
        });
    }
}

}  // namespace morvane
