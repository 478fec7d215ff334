#include "Prep/PreviewWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/QuitSequence.h"

namespace qv::review {

struct PreviewWorker::State {
  std::mutex mutex;
  QThread thread;
  QObject context;
  bool stopped = false;

  // Takes no more work and waits for the render under way, at most until the deadline. True
  // when the thread has ended.
  bool stop(quit::Clock::time_point deadline) {
    {
      std::lock_guard lock(mutex);
      if (!stopped) {
        stopped = true;
        thread.quit();
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - quit::Clock::now());
    return thread.wait(QDeadlineTimer(std::max<qint64>(left.count(), 0)));
  }
};

PreviewWorker::PreviewWorker() : state_(new State) {
  state_->thread.setObjectName("quorvella.previews");
  state_->context.moveToThread(&state_->thread);
  state_->thread.start();
  State* state = state_;
  // Quitting ends the thread first: a render paints with the application's fonts. The render
  // under way gets a moment here and the rest of the quit deadline in the quit sequence's stop
  // step; one that outlasts it is reported there, and the process then ends without tearing the
  // fonts down under it.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [state] {
    (void)state->stop(std::min(quit::deadline(), quit::Clock::now() + std::chrono::milliseconds(500)));
  });
  quit::addStep(quit::Kind::stop, [state](quit::Clock::time_point deadline) {
    if (state->stop(deadline)) return std::vector<std::string>();
    return std::vector<std::string>{"a stage preview still rendering"};
  });
  static State* forTeardown = nullptr;
  forTeardown = state;
  qAddPostRoutine([] { (void)forTeardown->stop(quit::deadline()); });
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
