// The settings window under test: built, shown and driven through the real event loop.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "app/settings_window.h"
#include "app/status_area.h"
#include "stamping/run.h"

namespace morvane::testing {

// The run a press starts, in the working folder, its progress lines kept out of the test's output.
inline void realRun(const FormValues& form, RunProgress& progress) {
    std::ostringstream out;
    run(form, out, progress);
}

struct Window {
    explicit Window(RunHandler handler, RestHandler rest_handler = {})
        : widget(buildSettingsWindow(std::move(handler), std::move(rest_handler))) {
        widget->show();
        widget->activateWindow();  // so that a click moves the focus, as it does for a user
        if (!QTest::qWaitForWindowActive(widget.get())) throw std::runtime_error("never active");
    }
    template <typename T>
    T* child(const char* name) const {
        return widget->findChild<T*>(name);
    }
    QPushButton* runButton() const { return child<QPushButton>("run_button"); }
    StatusText* statusText() const { return child<StatusText>("status_text"); }
    QProgressBar* progressBar() const { return child<QProgressBar>("status_progress"); }
    StatusArea* statusArea() const { return child<StatusArea>("status_area"); }
    // The line below 実行, and what the lines under it say.
    QString status() const { return statusText()->text(); }
    QString details() const { return statusArea()->detailsText(); }
    // A run has ended once 実行 takes presses again; the status area is then laid out anew.
    bool waitForRunEnd() const {
        const bool ended = QTest::qWaitFor([&] { return runButton()->isEnabled(); }, 120'000);
        QCoreApplication::sendPostedEvents();
        return ended;
    }
    // With MORVANE_SCREENSHOTS set to a folder, the window is saved there as name.png, for a
    // person to look at.
    void screenshot(const char* name) const {
        if (const char* folder = std::getenv("MORVANE_SCREENSHOTS"))
            widget->grab().save(QString("%1/%2.png").arg(folder, name));
    }
    std::unique_ptr<QWidget> widget;
};

}  // namespace morvane::testing
