#pragma once

// Work of a millisecond or more run on a service thread while the caller awaits it, so that the
// presenter's window keeps drawing meanwhile; the caller resumes on its own thread with the
// result, or with the exception the work threw. The work owns what it reads. Callers pass a
// named lambda moved in: GCC 12 frees what a lambda written in the call itself holds twice.

#include <QFuture>
#include <QPromise>
#include <QThread>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "Platform/ServiceThread.h"

namespace qv {

template <class Work>
QCoro::Task<std::invoke_result_t<Work&>> offMain(ServiceThread& thread, Work work) {
  using Result = std::invoke_result_t<Work&>;
  struct Outcome {
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr failure;
    QPromise<void> promise;
  };
  auto outcome = std::make_shared<Outcome>();
  outcome->promise.start();
  QFuture<void> done = outcome->promise.future();
  auto shared = std::make_shared<Work>(std::move(work));  // posted work is copied
  thread.post([outcome, shared] {
    try {
      if constexpr (std::is_void_v<Result>) {
        (*shared)();
      } else {
        outcome->result.emplace((*shared)());
      }
    } catch (...) {
      outcome->failure = std::current_exception();
    }
    outcome->promise.finish();
  });
  co_await done;
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  if constexpr (!std::is_void_v<Result>) co_return std::move(*outcome->result);
}

// One piece of work on a thread of its own, started at once, for work that should not wait
// behind a service thread's queue. `finished()` resumes the caller on its own thread when the
// work is done, rethrowing what it threw. The end is told through a future: QThread's finished
// signal can come before anything listens for it, and the waiter then never wakes. The
// destructor waits for the work, so what it reads by reference outlives it.
class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> work, QThread::Priority priority = QThread::InheritPriority) {
    promise_.start();
    done_ = promise_.future();
    thread_.reset(QThread::create([this, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        failure_ = std::current_exception();
      }
      promise_.finish();
    }));
    thread_->start(priority);
  }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { thread_->wait(); }

  QCoro::Task<> finished() {
    co_await done_;
    thread_->wait();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  QPromise<void> promise_;
  QFuture<void> done_;
  std::exception_ptr failure_;
  std::unique_ptr<QThread> thread_;
};

}  // namespace qv
