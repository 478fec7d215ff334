#pragma once

// Holds back the first queued call that reaches a chosen receiver while the event loop turns for a
// while, then lets it through: whatever bound comes due meanwhile ends its wait before that call
// arrives. Objects deleted later stay meanwhile (the turns leave deferred deletes alone), and a call
// whose receiver has gone all the same is dropped, as the event loop drops it.

#include <QCoreApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace qv::test {

class HoldQueuedCall : public QObject {
 public:
  HoldQueuedCall(std::function<bool(QObject*)> chosen, std::chrono::milliseconds hold)
      : chosen_(std::move(chosen)), hold_(hold) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~HoldQueuedCall() override { QCoreApplication::instance()->removeEventFilter(this); }
  // Holds the next one again.
  void rearm() { armed_ = true; }
  int held() const { return held_; }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (armed_ && event->type() == QEvent::MetaCall && chosen_(receiver)) {
      armed_ = false;
      ++held_;
      const QPointer<QObject> alive(receiver);
      QElapsedTimer held;
      held.start();
      while (held.elapsed() < hold_.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      return !alive;
    }
    return false;
  }

 private:
  std::function<bool(QObject*)> chosen_;
  std::chrono::milliseconds hold_;
  bool armed_ = true;
  int held_ = 0;
};

}  // namespace qv::test
