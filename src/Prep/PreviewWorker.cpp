#include "Prep/PreviewWorker.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <mutex>

namespace qv::review {

struct PreviewWorker::State {
  std::mutex mutex;
  QThread thread;
  QObject context;
  bool stopped = false;

  void stop() {
    std::lock_guard lock(mutex);
    if (stopped) return;
    stopped = true;
    thread.quit();
    thread.wait();
  }
};

PreviewWorker::PreviewWorker() : state_(new State) {
  state_->thread.setObjectName("quorvella.previews");
  state_->context.moveToThread(&state_->thread);
  state_->thread.start();
  State* state = state_;
  // Quitting ends the thread first: a render paints with the application's fonts.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [state] { state->stop(); });
  static State* forTeardown = nullptr;
  forTeardown = state;
  qAddPostRoutine([] { forTeardown->stop(); });
}

PreviewWorker& PreviewWorker::shared() {
  // Never destroyed: the thread is stopped with the application, not by static destruction.
  static PreviewWorker* worker = new PreviewWorker();
  return *worker;
}

void PreviewWorker::post(std::function<void()> work) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return;
  QMetaObject::invokeMethod(&state_->context, std::move(work), Qt::QueuedConnection);
}

void PreviewWorker::toMain(std::function<void()> done) {
  QMetaObject::invokeMethod(qApp, std::move(done), Qt::QueuedConnection);
}

}  // namespace qv::review
