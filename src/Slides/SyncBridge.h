#pragma once

// Awaits asynchronous work (offscreen drawing, downloads) from synchronous import code, with
// an upper bound on the wait. On the main thread the event loop keeps turning meanwhile, so work
// that needs the main thread still runs; elsewhere the work is posted to the main thread and
// the caller sleeps until it ends or the deadline passes. After a time-out the work goes on
// by itself; its late outcome is dropped (the caller's cancel token tells it to stop writing).

#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "Slides/IngestError.h"

namespace qv::SyncBridge {

namespace detail {

template <class T>
struct Slot {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Value> value;
  std::exception_ptr error;
  bool finished = false;
  std::function<void()> wake;  // main-thread waiter: ends its nested loop

  void finish() {
    std::function<void()> w;
    {
      std::lock_guard lock(mutex);
      finished = true;
      w = wake;
    }
    done.notify_all();
    if (w) w();
  }
};

template <class T>
QCoro::Task<> drive(std::function<QCoro::Task<T>()> work, std::shared_ptr<Slot<T>> slot) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await work();
      std::lock_guard lock(slot->mutex);
      slot->value = true;
    } else {
      T v = co_await work();
      std::lock_guard lock(slot->mutex);
      slot->value = std::move(v);
    }
  } catch (...) {
    std::lock_guard lock(slot->mutex);
    slot->error = std::current_exception();
  }
  slot->finish();
}

inline IngestError timedOut(double seconds) {
  const long long whole = std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
  return IngestError("Rendering took longer than " + std::to_string(whole) + " s.");
}

}  // namespace detail

// Throws the work's own error unchanged, or IngestError "Rendering took longer than N s."
// (N the time-out's whole seconds). Needs a QCoreApplication; any thread.
template <class T>
T run(double timeout, std::function<QCoro::Task<T>()> work) {
  auto slot = std::make_shared<detail::Slot<T>>();
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) throw IngestError("Rendering isn't available without the application.");
  if (!(timeout > 0)) timeout = 0;
  const int ms = timeout > 2.0e9 / 1000 ? 2000000000 : static_cast<int>(timeout * 1000);
  if (QThread::currentThread() == app->thread()) {
    QEventLoop loop;
    {
      std::lock_guard lock(slot->mutex);
      slot->wake = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
    }
    detail::drive<T>(std::move(work), slot);
    bool finished;
    {
      std::lock_guard lock(slot->mutex);
      finished = slot->finished;
    }
    if (!finished && ms > 0) {
      QTimer deadline;
      deadline.setSingleShot(true);
      QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
      deadline.start(ms);
      loop.exec();
    }
    std::lock_guard lock(slot->mutex);
    slot->wake = nullptr;  // the loop is about to go away
  } else {
    QMetaObject::invokeMethod(
        app, [work = std::move(work), slot]() mutable { detail::drive<T>(std::move(work), slot); },
        Qt::QueuedConnection);
    std::unique_lock lock(slot->mutex);
    slot->done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return slot->finished; });
  }
  std::lock_guard lock(slot->mutex);
  if (!slot->finished) throw detail::timedOut(timeout);
  if (slot->error) std::rethrow_exception(slot->error);
  if constexpr (!std::is_void_v<T>) return std::move(*slot->value);
}

}  // namespace qv::SyncBridge
