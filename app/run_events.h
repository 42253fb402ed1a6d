// The events that start a run and that stop it: a press on 実行, and the window's closing.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

#include "app/run_thread.h"

namespace morvane {

// Starts a run on a press of the primary mouse button, before release. QPushButton's own
// pressed() also fires for the space bar, which must start nothing, so the button is watched
// for mouse presses and the keys that would activate it are swallowed; Tab passes.
class RunOnPress : public QObject {
  public:
    RunOnPress(QObject* parent, std::function<void()> on_press)
        : QObject(parent), on_press_(std::move(on_press)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override;

  private:
    std::function<void()> on_press_;
};

// Closing the window ends a run still working: it stops at its next safe point.
class StopRunOnClose : public QObject {
  public:
    StopRunOnClose(QObject* parent, RunThread* run_thread)
        : QObject(parent), run_thread_(run_thread) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) run_thread_->requestStop();
        return false;
    }

  private:
    RunThread* run_thread_;
};

}  // namespace morvane
