#pragma once

// Waits until `sender` emits `signal` or `bound` has passed; answers whether it emitted. Use it in
// place of awaiting a signal with a time-out on a sender that outlives the wait: that awaiter
// queues its slot with the sender as its context, so an emission queued just before the time-out
// reaches the freed awaiter after the wait is over. Here every call still queued goes with the
// wait's own context object, and the caller resumes from the event loop, never inside the emit.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace qv {

template <class Sender, class Signal>
QCoro::Task<bool> firedWithin(Sender* sender, Signal signal, std::chrono::milliseconds bound) {
  if (sender == nullptr) co_return false;
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> done = promise->future();
  const auto settle = [promise](bool fired) {
    if (promise->future().isFinished()) return;
    promise->addResult(fired);
    promise->finish();
  };
  QObject context;
  QObject::connect(sender, signal, &context, [settle] { settle(true); });
  QObject::connect(sender, &QObject::destroyed, &context, [settle] { settle(false); });
  QTimer::singleShot(bound, &context, [settle] { settle(false); });
  co_return co_await done;
}

}  // namespace qv
