#pragma once

// A thread of its own, with an event loop, for the objects of one service (the keyring's jobs,
// the network session, the agent tools' replies). Work posted from any thread runs there in
// order. It starts on first use; one made by `forProcess` is stopped on the way out (a stop
// step of the quit sequence, else the application object's teardown), not from static
// destruction, so that it is never torn down under running work. Stopping waits at most until
// the quit deadline: a thread still held by its work then is left to the process's end.

#include <QCoreApplication>
#include <QObject>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/QuitSequence.h"

namespace qv {

class ServiceThread {
 public:
  // `finish` runs on the thread as it stops, for what lives there.
  explicit ServiceThread(const char* name, std::function<void()> finish = {}) : finish_(std::move(finish)) {
    thread_.setObjectName(name);
    context_.moveToThread(&thread_);
  }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // A thread for the whole process, never destroyed: keep the reference in a function-local
  // static. Every such thread is stopped with the application object.
  static ServiceThread& forProcess(const char* name, std::function<void()> finish = {}) {
    auto* thread = new ServiceThread(name, std::move(finish));
    std::lock_guard lock(processMutex());
    processThreads().push_back(thread);
    static bool registered = false;
    if (!registered && QCoreApplication::instance()) {
      qAddPostRoutine([] { (void)stopProcessThreads(quit::deadline()); });
      registered = true;
    }
    static const bool stepAdded = (quit::addStep(quit::Kind::stop, &stopProcessThreads), true);
    (void)stepAdded;
    return *thread;
  }

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (!thread_.isRunning()) thread_.start();
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
  }

  // Ends the thread once the work posted before has run (and `finish` after it); waits at most
  // until the quit deadline, or 2 s outside quitting. True when the thread has ended.
  bool stop() {
    requestStop();
    return waitUntil(quit::deadlineOr(std::chrono::seconds(2)));
  }

  void requestStop() {
    std::lock_guard lock(mutex_);
    if (!thread_.isRunning()) return;
    QMetaObject::invokeMethod(&context_, [this] {
      if (finish_) finish_();
      thread_.quit();
    }, Qt::QueuedConnection);
  }

  bool waitUntil(quit::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - quit::Clock::now());
    return thread_.wait(QDeadlineTimer(std::max<qint64>(left.count(), 0)));
  }

 private:
  static std::mutex& processMutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<ServiceThread*>& processThreads() {
    static std::vector<ServiceThread*> all;
    return all;
  }
  // All asked at once, then each awaited until the one deadline: the names of those still held.
  static std::vector<std::string> stopProcessThreads(quit::Clock::time_point deadline) {
    std::vector<ServiceThread*> all;
    {
      std::lock_guard lock(processMutex());
      all = processThreads();
    }
    for (ServiceThread* t : all) t->requestStop();
    std::vector<std::string> held;
    for (ServiceThread* t : all) {
      if (!t->waitUntil(deadline)) held.push_back("thread " + t->thread_.objectName().toStdString() + " still at work");
    }
    return held;
  }

  std::function<void()> finish_;
  std::mutex mutex_;
  QThread thread_;
  QObject context_;
};

}  // namespace qv
