#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "Platform/Audio/PcmBuffer.h"

namespace qv::speech {

// The analyser's input stream: capture writes from its own thread and never waits. It keeps the
// 64 newest unread buffers; when the analyser falls behind, the oldest are dropped.
class AnalyzerInput {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Any thread. Ignored once the input is finished.
  void append(audio::PcmBufferPtr buffer);
  // No more audio: the analyser reads what is left and ends.
  void finish();

  // What the analyser does next.
  struct Item {
    enum class Kind { audio, finalize, endOfInput, shutdown } kind;
    audio::PcmBufferPtr buffer;
    std::function<void()> finalized;  // for finalize: call once the pending text is settled
  };
  // Blocks until there is something. A shutdown comes first, then settling requests, then
  // audio in order, then the end of input.
  Item take();
  void requestFinalize(std::function<void()> finalized);
  void shutdown();
  // The settling requests not yet taken, for an analyser that ends: each is answered at once.
  std::deque<std::function<void()>> takeFinalizeRequests();

  std::size_t droppedCount() const;
  std::size_t pendingCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<audio::PcmBufferPtr> buffers_;
  std::deque<std::function<void()>> finalizeRequests_;
  bool finished_ = false;
  bool shutdown_ = false;
  bool endReported_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace qv::speech
