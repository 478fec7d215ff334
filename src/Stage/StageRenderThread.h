#pragma once

// Draws the offscreen outputs' frames off the main thread. Each batch holds its own copy of the
// stage frame and the layouts, so the drawing reads nothing the main thread changes; finished
// batches wait, in order, for the main thread to hand them to the outputs' sinks.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Stage/StageOutputs.h"

class QThreadPool;

namespace qv {

struct StageRenderBatch {
  struct Item {
    Uuid outputID;
    std::uint64_t serial = 0;  // the output instance the picture is for
    StageOffscreenOutput::Job job;
  };
  std::shared_ptr<const StageFrame> frame;
  std::vector<StageLayout> layouts;  // the items' jobs point into these and into the frame
  std::vector<Item> items;
};

class StageRenderThread {
 public:
  // Batches drawn at once at most: a slower drawing skips frames instead of falling behind.
  static constexpr std::size_t maxInFlight = 3;

  // `ready` runs on the render thread after each batch is drawn.
  explicit StageRenderThread(std::function<void()> ready);
  // Draws nothing more; waits for the batch being drawn.
  ~StageRenderThread();
  StageRenderThread(const StageRenderThread&) = delete;
  StageRenderThread& operator=(const StageRenderThread&) = delete;

  // False when `maxInFlight` batches are queued or being drawn (the batch is not taken).
  bool submit(std::unique_ptr<StageRenderBatch>& batch);
  // The drawn batches, oldest first.
  std::vector<std::unique_ptr<StageRenderBatch>> takeDone();
  // Waits until every submitted batch is drawn.
  void waitIdle();
  // Whether a submitted batch is still queued, being drawn, or drawn and not yet taken.
  bool busy();

 private:
  void run();

  std::function<void()> ready_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::unique_ptr<StageRenderBatch>> queued_, done_;
  std::size_t drawing_ = 0;
  bool stopping_ = false;
  // Second and later outputs of a batch draw here beside the first.
  std::unique_ptr<QThreadPool> pool_;
  std::thread thread_;
};

}  // namespace qv
