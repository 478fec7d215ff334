#pragma once

// A thread of its own, with an event loop, for the objects of one service (the keyring's jobs,
// the network session, the agent tools' replies). Work posted from any thread runs there in
// order. It starts on first use; one made by `forProcess` is stopped from the application
// object's teardown, not from static destruction, so that it is never torn down under running
// work.

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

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
      qAddPostRoutine(&stopProcessThreads);
      registered = true;
    }
    return *thread;
  }

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (!thread_.isRunning()) thread_.start();
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
  }

  void stop() {
    std::lock_guard lock(mutex_);
    if (!thread_.isRunning()) return;
    if (finish_) QMetaObject::invokeMethod(&context_, finish_, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait(2000);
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
  static void stopProcessThreads() {
    std::vector<ServiceThread*> all;
    {
      std::lock_guard lock(processMutex());
      all = processThreads();
    }
    for (ServiceThread* t : all) t->stop();
  }

  std::function<void()> finish_;
  std::mutex mutex_;
  QThread thread_;
  QObject context_;
};

}  // namespace qv
