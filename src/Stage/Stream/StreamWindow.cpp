/*
 * Creates the stream window on the first show() and reuses it afterwards. The pointer in shared()
 * decides which: while it is set, show() only brings the window forward. The window holds a
 * StreamPanel and a FrameKeeper as children, so both end with it.
 */
#include "Stage/Stream/StreamWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/ConfigStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/Log.h"
#include "Stage/Stream/StreamModel.h"
#include "Stage/Stream/StreamPanel.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/App/BringForward.h"
#include "UI/App/WindowFit.h"
#include "UI/Panels/PanelChrome.h"

namespace qv::StreamWindow {

namespace {

// A QPointer turns null when the window is destroyed, so a later show() builds a new one instead
// of using a dead pointer.
QPointer<QWidget>& shared() {
  static QPointer<QWidget> w;
  return w;
}

// Saves the frame when the window hides (closing hides); scripted runs write nothing.
class FrameKeeper final : public QObject {
 public:
  // The window is both parent and watched object, so the keeper needs no other owner and can't
  // outlive the pointer it holds.
  FrameKeeper(QWidget* window, bool persist) : QObject(window), window_(window), persist_(persist) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Hide && persist_)
      panels::savePanelFrame(UserDefaults::standard(), autosave, window_->geometry());
    // The event is only observed; returning true would keep it from the window.
    return false;
  }

 private:
  QWidget* window_;
  bool persist_;
};

}  // namespace

QWidget* window() { return shared(); }

void show(AppModel& model) {
  if (QWidget* w = shared()) return bringForward(w);
  StreamModel* stream = StreamModel::of(model);
  if (!stream) {
    logError("stream: no stream outputs in this run");
    return;
  }
  auto* w = new QWidget(nullptr, Qt::Window);
  w->setObjectName(autosave);
  w->setWindowTitle("Stream output");
  // Closing must only hide the window, since show() brings the same one back.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new StreamPanel(*stream, model, true, w));
  // Its kept frame, else 620 by 820 in the middle of the screen; inside the screen either way.
  if (auto saved = panels::savedPanelFrame(UserDefaults::standard(), autosave)) {
    windows::place(w, *saved, true);
  } else {
    windows::place(w, QRect(0, 0, 620, 820), false);
  }
  w->setProperty(panels::kFrameAutosaveProperty, QString(autosave));
  new FrameKeeper(w, stream->persists());
  // Goes with the application, after the model it shows.
  QObject::connect(&model, &QObject::destroyed, w, &QObject::deleteLater);
  shared() = w;
  bringForward(w);
}

void install(AppScenes& scenes) {
  // setHooks() takes the full set, so the current hooks are copied and one is replaced; the other
  // commands keep their actions.
  AppCommandsHooks hooks = scenes.commands().hooks();
  hooks.showStream = [](AppModel& m) { show(m); };
  scenes.commands().setHooks(std::move(hooks));
}

}  // namespace qv::StreamWindow
