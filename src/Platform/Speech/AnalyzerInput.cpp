/*
 * Hands audio and control requests from writing threads to a reader blocked in take. Writers
 * change the queues or flags under one mutex and notify after releasing it. Each wake reaches one
 * waiter, so the design relies on a single reader.
 */
#include "Platform/Speech/AnalyzerInput.h"

#include <utility>

#include "Shared/Foundation/Locked.h"

namespace qv::speech {

void AnalyzerInput::append(audio::PcmBufferPtr buffer) {
  if (!buffer) return;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || shutdown_) return;
    buffers_.push_back(std::move(buffer));
    // A 65th unread buffer pushes out the first: 64 stay and dropped_ grows by one.
    while (buffers_.size() > kCapacity) {
      buffers_.pop_front();
      ++dropped_;
    }
  }
  wake_.notify_one();
}

void AnalyzerInput::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  wake_.notify_one();
}

void AnalyzerInput::requestFinalize(std::function<void()> finalized) {
  {
    std::lock_guard lock(mutex_);
    finalizeRequests_.push_back(std::move(finalized));
  }
  wake_.notify_one();
}

void AnalyzerInput::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  wake_.notify_one();
}

std::deque<std::function<void()>> AnalyzerInput::takeFinalizeRequests() {
  std::lock_guard lock(mutex_);
  // Emptying the queue under the lock means a request goes either to this caller or to take, never
  // both.
  return std::exchange(finalizeRequests_, {});
}

std::size_t AnalyzerInput::droppedCount() const { return readLocked(mutex_, dropped_); }

std::size_t AnalyzerInput::pendingCount() const {
  std::lock_guard lock(mutex_);
  return buffers_.size();
}

AnalyzerInput::Item AnalyzerInput::take() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The flag is never cleared, so later calls also return shutdown at once and leave queued
    // items where they are.
    if (shutdown_) return {Item::Kind::shutdown, nullptr, nullptr};
    if (!finalizeRequests_.empty()) {
      auto done = std::move(finalizeRequests_.front());
      finalizeRequests_.pop_front();
      return {Item::Kind::finalize, nullptr, std::move(done)};
    }
    if (!buffers_.empty()) {
      auto buffer = std::move(buffers_.front());
      buffers_.pop_front();
      return {Item::Kind::audio, std::move(buffer), nullptr};
    }
    // Reported once; after that take blocks until a settling request or a shutdown arrives.
    if (finished_ && !endReported_) {
      endReported_ = true;
      return {Item::Kind::endOfInput, nullptr, nullptr};
    }
    wake_.wait(lock);
  }
}

}  // namespace qv::speech
