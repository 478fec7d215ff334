#pragma once

// Work of a millisecond or more run on a service thread while the caller awaits it, so that the
// presenter's window keeps drawing meanwhile; the caller resumes on its own thread with the
// result, or with the exception the work threw. The work owns what it reads. Callers pass a
// named lambda moved in: GCC 12 frees what a lambda written in the call itself holds twice.

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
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

}  // namespace qv
