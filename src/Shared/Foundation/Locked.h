#pragma once

#include <mutex>

namespace qv {

// A copy of a value that other threads write while holding the mutex.
template <class Mutex, class T>
T readLocked(Mutex& mutex, const T& value) {
  std::lock_guard guard(mutex);
  return value;
}

}  // namespace qv
