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
#include "UI/Panels/PanelChrome.h"

namespace qv::StreamWindow {

namespace {

QPointer<QWidget>& shared() {
  static QPointer<QWidget> w;
  return w;
}

// Saves the frame when the window hides (closing hides); scripted runs write nothing.
class FrameKeeper final : public QObject {
 public:
  FrameKeeper(QWidget* window, bool persist) : QObject(window), window_(window), persist_(persist) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Hide && persist_)
      panels::savePanelFrame(UserDefaults::standard(), autosave, window_->geometry());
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
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new StreamPanel(*stream, model, true, w));
  w->resize(620, 820);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QPoint middle = screen->availableGeometry().center();
    w->setGeometry(QRect(middle.x() - 310, middle.y() - 410, 620, 820));
  }
  if (auto saved = panels::savedPanelFrame(UserDefaults::standard(), autosave)) w->setGeometry(*saved);
  w->setProperty(panels::kFrameAutosaveProperty, QString(autosave));
  new FrameKeeper(w, stream->persists());
  // Goes with the application, after the model it shows.
  QObject::connect(&model, &QObject::destroyed, w, &QObject::deleteLater);
  shared() = w;
  bringForward(w);
}

void install(AppScenes& scenes) {
  AppCommandsHooks hooks = scenes.commands().hooks();
  hooks.showStream = [](AppModel& m) { show(m); };
  scenes.commands().setHooks(std::move(hooks));
}

}  // namespace qv::StreamWindow
